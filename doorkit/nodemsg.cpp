// Node messages: the message files, their flags, and the send dialogue.
#include "doorkit/nodemsg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/sysio.h"

namespace {

constexpr int kSysopLevel = 90;
// A message file is read in one piece of at most this many bytes, as the
// host's doors always have; a bigger file is reported and left alone.
constexpr long kMaxMessageFile = 32767;
constexpr uint16_t kAppend = O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND;

// The file `name` in data_dir's MSGS directory. The directory and an
// existing file are found in any case; a file not there yet takes the case
// of the directory's names (of the directory itself while it is empty).
std::string msg_path(const char* name) { return plat::dos_new_path(std::string(data_dir) + "MSGS\\" + name); }

// Appends text to a message file; false when it cannot be opened or
// written. The two kinds of file report their failures in their own words.
struct AppendTexts {
    void (*open_failed)(const char* path);
    void (*write_failed)(unsigned len, const char* path);
};

bool append_message(const std::string& path, const char* text, const AppendTexts& say) {
    int fd = nopen(path.c_str(), kAppend);
    if (fd < 0) {
        say.open_failed(path.c_str());
        return false;
    }
    const size_t len = std::strlen(text);
    const bool ok = plat::write_all(fd, text, len);
    ::close(fd);
    if (!ok) say.write_failed(static_cast<unsigned>(len), path.c_str());
    return ok;
}

// Sets or clears flag bits of node n under its record lock.
void change_flags(unsigned n, uint16_t set, uint16_t clear) {
    node_record r;
    if (!getnodedat(n, &r, true)) return;
    r.node_flags = static_cast<uint16_t>((r.node_flags | set) & ~clear);
    putnodedat(n, r);
}

bool in_use(const node_record& r) { return r.node_status == NODE_INUSE || r.node_status == NODE_QUIET; }

// Reads a whole message file and empties it. The text (zero-terminated), or
// nullptr after a failure has been reported; a file that is not read whole
// stays as it was.
struct TakeTexts {
    void (*open_failed)(const char* path);
    void (*alloc_failed)(unsigned long len, const char* path);
    void (*read_failed)(unsigned long len, const char* path);
};

std::unique_ptr<char[]> take_message(const std::string& path, const TakeTexts& say) {
    int fd = nopen(path.c_str(), O_KIT_RDWR);
    if (fd < 0) {
        say.open_failed(path.c_str());
        return nullptr;
    }
    struct stat st;
    const long len = ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    std::unique_ptr<char[]> text;
    if (len <= kMaxMessageFile) text.reset(new (std::nothrow) char[len + 1]);
    if (!text && len <= kMaxMessageFile) {
        ::close(fd);
        say.alloc_failed(static_cast<unsigned long>(len + 1), path.c_str());
        return nullptr;
    }
    const ssize_t got = text ? ::pread(fd, text.get(), static_cast<size_t>(len), 0) : -1;
    if (got != len) {
        ::close(fd);
        say.read_failed(static_cast<unsigned long>(len), path.c_str());
        return nullptr;
    }
    text[len] = 0;
    if (plat::sys().ftruncate(fd, 0) != 0) {
        // The text has been read; showing it twice is better than losing it.
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string smsg_path(unsigned usernumber) {
    char name[32];
    kit::snprintf(name, sizeof name, "%4.4u.MSG", usernumber);
    return msg_path(name);
}

std::string nmsg_path(unsigned node) {
    char name[32];
    kit::snprintf(name, sizeof name, "N%3.3u.MSG", node);
    return msg_path(name);
}

bool putsmsg(unsigned usernumber, const char* text) {
    static const AppendTexts say = {
        [](const char* p) { bprintf("\aError opening/creating %s for creat/append access\r\n", p); },
        [](unsigned n, const char* p) { bprintf("\aError writing %u bytes to %s\r\n", n, p); },
    };
    if (!append_message(smsg_path(usernumber), text, say)) return false;
    for (unsigned n = 1; n <= sys_nodes; ++n) {
        node_record r;
        if (!getnodedat(n, &r, false)) continue;
        if (r.node_user == usernumber && in_use(r) && !(r.node_flags & NODE_MSGW)) change_flags(n, NODE_MSGW, 0);
    }
    return true;
}

void getsmsg(unsigned usernumber) {
    static const TakeTexts say = {
        [](const char* p) { bprintf("\aError opening %s for read/write access\r\n", p); },
        [](unsigned long n, const char* p) {
            bprintf("\aError allocating %u bytes of memory for %s\r\n", static_cast<unsigned>(n), p);
        },
        [](unsigned long n, const char* p) {
            bprintf("\aError reading %u bytes from %s\r\n", static_cast<unsigned>(n), p);
        },
    };
    const std::string path = smsg_path(usernumber);
    if (flength(path.c_str()) < 1) return;
    std::unique_ptr<char[]> text = take_message(path, say);
    if (!text) return;
    node_record me;
    if (getnodedat(node_num, &me, false)) {
        if (me.node_activity == NODE_MAIN || me.node_activity == NODE_XFER) outchar('\n');
        if (me.node_flags & NODE_MSGW) change_flags(node_num, 0, NODE_MSGW);
    }
    bputs(text.get());
}

bool putnmsg(unsigned node, const char* text) {
    static const AppendTexts say = {
        [](const char* p) { rawprintf("Couldn't open %s for append\r\n", p); },
        [](unsigned n, const char* p) { rawprintf("Error writing %u bytes to %s\r\n", n, p); },
    };
    if (!append_message(nmsg_path(node), text, say)) return false;
    node_record r;
    if (getnodedat(node, &r, false) && in_use(r) && !(r.node_flags & NODE_NMSG)) change_flags(node, NODE_NMSG, 0);
    return true;
}

void getnmsg() {
    static const TakeTexts say = {
        [](const char* p) { rawprintf("Couldn't open %s for read/write\r\n", p); },
        [](unsigned long n, const char* p) { rawprintf("Couldn't allocate %lu bytes for %s\r\n", n, p); },
        [](unsigned long n, const char* p) { rawprintf("Couldn't read %lu bytes from %s\r\n", n, p); },
    };
    change_flags(node_num, 0, NODE_NMSG);
    const std::string path = nmsg_path(node_num);
    if (flength(path.c_str()) < 1) return;
    std::unique_ptr<char[]> text = take_message(path, say);
    if (text) bputs(text.get());
}

namespace {

// The sender's name as the receiver sees it.
const char* sender_name(const node_record& me) { return (me.node_flags & NODE_ANON) ? "UNKNOWN USER" : user_name; }

// Asks for the one line of the message; false when the caller gave none.
bool ask_message(char (&line)[81]) {
    bputs("^A_^Ay^AhMessage: "_a);
    line[0] = 0;
    getstr(line, 70, MODE_BAR);
    return line[0] != 0;
}

// A message to one node, after the checks of who may be sent one.
void message_to_node(unsigned node, const node_record& me) {
    node_record r;
    if (node == 0 || node > sys_nodes || !getnodedat(node, &r, false)) return;
    const bool sysop = user_level >= kSysopLevel;
    if (r.node_status != NODE_INUSE && !sysop) {
        bprintf("\r\n^A_^Aw^AhNode %d is not in use.\r\n"_a, static_cast<int>(node));
        return;
    }
    if (node == node_num) {
        bputs("\r\nThere's no need to send a message to yourself.\r\n");
        return;
    }
    if ((r.node_flags & NODE_POFF) && !sysop) {
        bprintf("\r\n^Ar^Ah^AiDon't bug %s.^An\r\n"_a,
                (r.node_flags & NODE_ANON) ? "UNKNOWN USER" : username(r.node_user));
        return;
    }
    char line[81];
    if (!ask_message(line)) return;
    char text[256];
    kit::snprintf(text, sizeof text, "\a^A_^Aw^AhNode %2d: ^Ag%s^An^Ag sent you a message:\r\n^Aw^Ah^A4%s^An\r\n"_a,
                  static_cast<int>(node_num), sender_name(me), line);
    putnmsg(node, text);
}

// A message to every other node in use that takes messages; a caller at
// level 90 or above reaches hidden nodes and callers who take none too.
void message_to_all(const node_record& me) {
    char line[81];
    if (!ask_message(line)) return;
    char text[256];
    kit::snprintf(text, sizeof text,
                  "\a^A_^Aw^AhNode %2d: ^Ag%s^An^Ag sent all nodes a message:\r\n^Aw^Ah^A4%s^An\r\n"_a,
                  static_cast<int>(node_num), sender_name(me), line);
    const bool sysop = user_level >= kSysopLevel;
    for (unsigned n = 1; n <= sys_nodes; ++n) {
        if (n == node_num) continue;
        node_record r;
        if (!getnodedat(n, &r, false)) continue;
        const bool listed = r.node_status == NODE_INUSE || (r.node_status == NODE_QUIET && sysop);
        if (listed && (sysop || !(r.node_flags & NODE_POFF))) putnmsg(n, text);
    }
}

}  // namespace

void nodemsg() {
    if (nonodemsg || std::strchr(user_rest, 'C')) return;
    node_record me;
    getnodedat(node_num, &me, false);
    wordwrap[0] = 0;
    if (lastnodemsg) {
        node_record last;
        if (!getnodedat(lastnodemsg, &last, false) || last.node_status != NODE_INUSE) lastnodemsg = 0;
    }
    if (whos_online(false) == 0) return;
    bprintf("\r\n^An^AgNumber of node to send message to, ^Aw^AhA^An^Agll, or ^Aw^AhQ^An^Aguit [%u]: ^Aw^Ah"_a,
            static_cast<unsigned>(lastnodemsg));
    char keys[] = "QA";
    const uint16_t answer = getkeys(keys, sys_nodes);
    if (answer == 'A') {
        message_to_all(me);
    } else if (answer == 0 || (answer & 0x8000)) {
        unsigned node = answer & 0x7FFF;
        if (node) lastnodemsg = static_cast<uint8_t>(node);
        else node = lastnodemsg;
        message_to_node(node, me);
    }
}
