// The sample board's telnet server: board serve DIR [options]
//   --port N         the port to listen on (default 2323; 0 picks a free one)
//   --address A      the address to listen on (default the loopback addresses,
//                    127.0.0.1 and ::1); any other needs the password file
//   --nodes K        the nodes it answers on, 1 to K (default 2)
//   --demo           no login: each caller is the node's sample caller
//                    (loopback addresses only)
//   --utf8, --cp437  the doors send code page 437 as UTF-8, or as it is, to
//                    every caller (default: as the caller's terminal type asks)
//   --grace S        seconds the doors have to end at shutdown (default 10)
//   --door P         the door program (default the ckorval beside this tool)
//   --stall S        seconds a caller may take no output before the line is
//                    dropped (default 60)
//   --login-idle S   seconds without a key at the login prompt (default 60)
//   --login-time S   seconds for the whole login (default 120)
//   --per-address N  lines at once from one address (default 2)
//   --time-left S    the drop file's time left, each session's cap (default 3600)
//   --input-rate B   bytes a second each caller may send (default 4096)
//   --env NAME=VALUE set for every door (again for more)
//
// The loop itself is in telnet_server.cpp.
#include "tools/board_serve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "tools/telnet_node.h"
#include "tools/telnet_owners.h"
#include "tools/telnet_passwd.h"
#include "tools/telnet_server.h"

namespace fs = std::filesystem;

namespace board {
namespace {

bool loopback(const sockaddr* sa) {
    if (sa->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
    return sa->sa_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
}

bool bind_one(const addrinfo* ai, int port, std::vector<int>* out, int* bound_port) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ai->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_storage sa{};
    std::memcpy(&sa, ai->ai_addr, ai->ai_addrlen);
    if (sa.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(static_cast<uint16_t>(port));
    else reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), ai->ai_addrlen) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *bound_port = ntohs(sa.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&sa)->sin_port
                                                : reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
    out->push_back(fd);
    return true;
}

// Listens on the address given, or on both loopback addresses; with port 0
// the second takes the port the first was given.
bool listen_all(const ServeOptions& opt, std::vector<int>& listeners) {
    std::vector<std::string> addresses = {opt.address};
    if (opt.address.empty()) addresses = {"127.0.0.1", "::1"};
    int port = opt.port;
    std::string shown;
    for (const std::string& a : addresses) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        if (getaddrinfo(a.c_str(), nullptr, &hints, &res) != 0 || !res) {
            std::fprintf(stderr, "board: cannot resolve %s\n", a.c_str());
            continue;
        }
        if (!loopback(res->ai_addr) && opt.demo) {
            std::fprintf(stderr, "board: --demo admits callers without a password: loopback addresses only, not %s\n",
                         a.c_str());
            freeaddrinfo(res);
            for (int fd : listeners) close(fd);
            listeners.clear();
            return false;
        }
        if (!loopback(res->ai_addr) && !fs::exists(passwd_path(opt.dir))) {
            std::fprintf(stderr,
                         "board: %s is open to the network: it is served only with the password file %s "
                         "(made by 'board passwd %s NAME')\n",
                         a.c_str(), passwd_path(opt.dir).c_str(), opt.dir.c_str());
            freeaddrinfo(res);
            for (int fd : listeners) close(fd);
            listeners.clear();
            return false;
        }
        int bound = 0;
        if (bind_one(res, port, &listeners, &bound)) {
            port = bound;
            shown += (shown.empty() ? "" : " and ") + a;
        } else {
            std::fprintf(stderr, "board: cannot listen on %s port %d: %s\n", a.c_str(), port, std::strerror(errno));
        }
        freeaddrinfo(res);
    }
    if (listeners.empty()) return false;
    log_line("", 0, "board: serving %s on %s port %d, nodes 1 to %d", opt.dir.c_str(), shown.c_str(), port, opt.nodes);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: board serve DIR [--port N] [--address A] [--nodes K] [--demo]\n"
                 "             [--utf8 | --cp437] [--grace S] [--door P] [--stall S]\n"
                 "             [--login-idle S] [--login-time S] [--per-address N]\n"
                 "             [--time-left S] [--input-rate B] [--env NAME=VALUE]...\n");
    return 2;
}

bool number(const char* s, int lo, int hi, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// NAME=VALUE for the doors; the names the server sets for each caller
// itself are not the sysop's to give.
bool door_setting(const std::string& s) {
    const size_t eq = s.find('=');
    if (eq == 0 || eq == std::string::npos) return false;
    const std::string name = s.substr(0, eq);
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!(std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c)))) return false;
    }
    if (name == "SBBSNODE" || name == "SBBSNNUM" || name == "CKORVAL_UTF8") {
        std::fprintf(stderr, "board: %s is set by the server for each caller (--utf8 or --cp437 for the charset)\n",
                     name.c_str());
        return false;
    }
    return true;
}

}  // namespace

int serve(int argc, char** argv, const std::string& tools_dir) {
    ServeOptions o;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--port" && has_value) {
            if (!number(argv[++i], 0, 65535, &o.port)) return usage();
        } else if (a == "--address" && has_value) {
            o.address = argv[++i];
        } else if (a == "--nodes" && has_value) {
            if (!number(argv[++i], 1, 255, &o.nodes)) return usage();
        } else if (a == "--grace" && has_value) {
            if (!number(argv[++i], 0, 3600, &o.grace)) return usage();
        } else if (a == "--stall" && has_value) {
            if (!number(argv[++i], 1, 3600, &o.stall)) return usage();
        } else if (a == "--door" && has_value) {
            o.door = fs::absolute(argv[++i]).string();
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--utf8") {
            o.charset = Charset::Utf8;
        } else if (a == "--cp437") {
            o.charset = Charset::Cp437;
        } else if (a == "--login-idle" && has_value) {
            if (!number(argv[++i], 1, 3600, &o.login_idle)) return usage();
        } else if (a == "--login-time" && has_value) {
            if (!number(argv[++i], 1, 3600, &o.login_time)) return usage();
        } else if (a == "--per-address" && has_value) {
            if (!number(argv[++i], 1, 1000, &o.per_address)) return usage();
        } else if (a == "--time-left" && has_value) {
            if (!number(argv[++i], 1, 65535, &o.time_left)) return usage();
        } else if (a == "--input-rate" && has_value) {
            if (!number(argv[++i], 512, 100000000, &o.input_rate)) return usage();
        } else if (a == "--env" && has_value) {
            if (!door_setting(argv[++i])) return usage();
            o.env.push_back(argv[i]);
        } else if (o.dir.empty() && a.rfind("--", 0) != 0) {
            o.dir = fs::absolute(a).string();
        } else {
            return usage();
        }
    }
    if (o.dir.empty()) return usage();
    if (!fs::is_directory(plat::dos_path(o.dir + "/door")) || !fs::exists(plat::dos_path(o.dir + "/ctrl/NODE.DAB"))) {
        std::fprintf(stderr, "board: %s is no sample board (run 'board init %s' first)\n", o.dir.c_str(),
                     o.dir.c_str());
        return 1;
    }
    if (!ensure_node_records(o.dir, o.nodes)) {
        std::fprintf(stderr, "board: cannot give %s/ctrl/NODE.DAB a record for %d nodes\n", o.dir.c_str(), o.nodes);
        return 1;
    }
    // The board is taken before a port is: a second server on it never
    // answers a caller.
    NodeOwners owners;
    std::string error;
    if (!owners.open(o.dir, &error)) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return 1;
    }
    const std::string door = o.door.empty() ? tools_dir + "/ckorval" : o.door;
    std::vector<int> listeners;
    if (!listen_all(o, listeners)) return 1;
    return run_server(o, std::move(listeners), door, owners);
}

}  // namespace board
