// The sample board's telnet server: board serve DIR [options]
//   --port N      the port to listen on (default 2323; 0 picks a free one)
//   --address A   the address to listen on (default the loopback addresses,
//                 127.0.0.1 and ::1)
//   --nodes K     the nodes it answers on, 1 to K (default 2)
//   --demo        no name asked: each caller is the node's sample caller
//   --utf8        the doors send code page 437 as UTF-8 (for callers on
//                 UTF-8 terminals, such as telnet in a Linux terminal)
//   --grace S     seconds the doors have to end at shutdown (default 10)
//   --door P      the door program (default the ckorval beside this tool)
//   --stall S     seconds a caller may take no output before the line is
//                 dropped (default 60)
//
// The loop itself is in telnet_server.cpp.
#include "tools/board_serve.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "tools/telnet_node.h"
#include "tools/telnet_server.h"

namespace fs = std::filesystem;

namespace board {
namespace {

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
    log_line("board: serving %s on %s port %d, nodes 1 to %d", opt.dir.c_str(), shown.c_str(), port, opt.nodes);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: board serve DIR [--port N] [--address A] [--nodes K] [--demo] [--utf8]\n"
                 "             [--grace S] [--door P] [--stall S]\n");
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
            o.utf8 = true;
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
    const std::string door = o.door.empty() ? tools_dir + "/ckorval" : o.door;
    std::vector<int> listeners;
    if (!listen_all(o, listeners)) return 1;
    return run_server(o, std::move(listeners), door);
}

}  // namespace board
