// The login half of the telnet server: the nodes an
// earlier server left put right, the login prompt's line editor, the
// checker's answers, failed logins per address, one node per user.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/dospath.h"
#include "tools/telnet_serving.h"

namespace board::serving {

// Puts right the nodes an earlier server left on the board this one has
// taken: a node whose door is gone waits for a call again; one whose door
// still runs stays in use until the door ends.
bool Server::put_right_nodes() {
    std::error_code ec;
    const auto records = std::filesystem::file_size(plat::dos_path(opt_.dir + "/ctrl/NODE.DAB"), ec) / 15;
    for (const auto& [node, o] : owners_.found()) {
        const int pidfd = o.pid > 0 && process_start(o.pid) == o.start
                              ? static_cast<int>(syscall(SYS_pidfd_open, o.pid, 0))
                              : -1;
        if (pidfd >= 0) {
            outlived_.push_back({node, o.pid, pidfd, o.user});
            if (node <= opt_.nodes) used_[node] = true;
            log_line("", node, "kept: its door (pid %d) still runs", static_cast<int>(o.pid));
            continue;
        }
        if (!ec && static_cast<std::uintmax_t>(node) <= records) free_node(opt_.dir, node);
        owners_.clear(node);
        log_line("", node, "put right: its door (pid %d) is gone, the node waits for a call", static_cast<int>(o.pid));
    }
    if (!opt_.demo && !std::filesystem::exists(passwd_path(opt_.dir)))
        log_line("", 0, "no password file %s: nobody can log in until 'board passwd' makes it",
                 passwd_path(opt_.dir).c_str());
    if (!checker_.started()) {
        std::fprintf(stderr, "board: the login checker cannot start\n");
        return false;
    }
    return true;
}

bool Server::locked_out(const std::string& address) {
    auto it = failures_.find(address);
    if (it == failures_.end()) return false;
    const auto now = Clock::now();
    while (!it->second.empty() && now - it->second.front() > kFailWindow) it->second.pop_front();
    if (it->second.empty()) {
        failures_.erase(it);
        return false;
    }
    return it->second.size() >= kMaxFailures;
}

// The node a user is on, or 0.
int Server::on_node(uint16_t user) const {
    for (const Call& c : callers_)
        if (c.door.pid > 0 && c.user == user) return c.node;
    for (const Outlived& o : outlived_)
        if (o.user == user) return o.node;
    return 0;
}

// The login prompt's line editor: printable characters up to the name's
// (or the password's) length, Backspace, Enter; everything else is
// ignored. The password is not echoed. Keys after the Enter that ends the
// password wait for the door.
void Server::login_keys(Call& c) {
    size_t used = 0;
    while ((c.phase == Phase::Name || c.phase == Phase::Password) && used < c.keys.size()) {
        const unsigned char k = static_cast<unsigned char>(c.keys[used++]);
        const bool name = c.phase == Phase::Name;
        std::string& field = name ? c.name : c.password;
        if (k == '\r' && name) {
            std::string typed = c.name;
            c.name.clear();
            while (!typed.empty() && typed.back() == ' ') typed.pop_back();
            typed.erase(0, std::min(typed.size(), typed.find_first_not_of(' ')));
            if (typed.empty()) {
                c.link.send("\r\nYour name: ");
                continue;
            }
            c.login_name = typed;
            c.link.send("\r\nPassword: ");
            c.phase = Phase::Password;
        } else if (k == '\r') {
            c.link.send("\r\n");
            c.phase = Phase::Checking;
            checker_.submit(c.id, c.login_name, c.password);
        } else if ((k == 8 || k == 127) && !field.empty()) {
            field.pop_back();
            if (name) c.link.send("\b \b");
        } else if (k >= ' ' && k < 127 && field.size() < (name ? kMaxName : kMaxPassword)) {
            field.push_back(static_cast<char>(k));
            if (name) c.link.send(reinterpret_cast<const char*>(&k), 1);
        }
    }
    c.keys.erase(0, used);
}

void Server::on_checked() {
    for (LoginChecker::Result& r : checker_.take()) {
        auto it = std::find_if(callers_.begin(), callers_.end(), [&](const Call& c) { return c.id == r.id; });
        if (it == callers_.end() || it->fd < 0 || it->phase != Phase::Checking) continue;
        Call& c = *it;
        if (r.ok) {
            if (const int other = on_node(r.who.number)) {
                log_line(c.address, c.node, "refused: %s is on node %d already", printable(r.who.name).c_str(), other);
                let_go(c, "\r\nYou are on another node already. Goodbye.\r\n");
            } else {
                open_door(c, r.who);
            }
            continue;
        }
        log_line(c.address, c.node, "login failed for \"%s\"", printable(c.login_name).c_str());
        if (failures_.size() > kMaxFailureAddresses)
            std::erase_if(failures_, [](const auto& f) { return Clock::now() - f.second.back() > kFailWindow; });
        failures_[c.address].push_back(Clock::now());
        ++c.tries;
        c.phase = Phase::Failed;
        c.deadline = Clock::now() + kFailDelay;
    }
}

// A failed login is answered after its delay: another try, or goodbye.
void Server::after_failure(Call& c) {
    c.link.send("\r\nLogin incorrect.\r\n");
    if (locked_out(c.address)) {
        log_line(c.address, c.node, "refused: too many failed logins");
        let_go(c, "\r\nToo many failed logins from your address. Please call again later.\r\n");
    } else if (c.tries >= kMaxTries) {
        let_go(c, "Goodbye.\r\n");
    } else {
        c.link.send("\r\nYour name: ");
        c.phase = Phase::Name;
        c.last_key = Clock::now();
    }
}

}  // namespace board::serving
