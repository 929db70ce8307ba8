// The node list: one line per node telling what it is doing, as the caller
// of this session may see it (callers at level 90 and above see hidden
// nodes, anonymous callers' names, the sysop flags and the error counts).
#include <cstdio>

#include "doorkit/doorvars.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"

namespace {

// nodemsg.cpp has its own constant of the same name and value to decide who may message a hidden
// node. Change both together, or the list shown there and the nodes it sends to will disagree.
constexpr int kSysopLevel = 90;

bool sysop_reader() { return user_level >= kSysopLevel; }

// Indexed by node_activity, so the order is fixed by the values in the node record. The null entry
// must be caught by the switch in print_activity before the table is used.
const char* const kActivity[] = {
    "at main menu",
    "reading messages",
    "reading mail",
    "sending mail",
    "reading text files",
    "reading sent mail",
    "posting message",
    "posting auto-message",
    nullptr,  // 8: external programs, below
    "changing defaults",
    "at transfer menu",
    "downloading",
    "uploading",
    "transferring bidirectional",
    "listing files",
    "logging on",
};

// Indexed by node_status. printnodedat handles the three null entries in earlier branches, so they
// never reach bputs.
const char* const kStatus[] = {
    "Waiting for call",
    "At logon prompt",
    nullptr,  // 2: new user, below
    nullptr,  // 3: in use, below
    nullptr,  // 4: hidden, below
    "Offline",
    "Networking",
    "Waiting for all nodes to become inactive",
    "Running external event",
};

// What the caller on an in-use node is doing.
void print_activity(const node_record& r) {
    const unsigned detail = r.node_detail;
    switch (r.node_activity) {
        case NODE_XTRN:
            if (detail == 0) {
                bputs("at external program menu");
            } else if (detail <= total_xtrns && xtrn && xtrn[detail - 1] && xtrn[detail - 1][0]) {
                bprintf("running %s", xtrn[detail - 1]);
            } else {
                bputs("running external program");
            }
            return;
        case 16:
            bprintf("in local chat with %s", sys_op);
            return;
        case NODE_MCHT:
            if (detail == 0) {
                bputs("in multinode global chat channel");
            } else {
                bprintf("in multinode chat channel %d", static_cast<int>(detail & 0xFF));
                if (detail & 0x1F00) bputs("*");
            }
            return;
        case 18:
            bprintf("chatting with %s", sys_guru);
            return;
        case 19:
            bputs("in chat section");
            return;
        case 20:
            bputs("performing sysop activities");
            return;
        case 21:
            bputs("transferring QWK packet");
            return;
        case 22:
            bprintf("in private chat with node %u", detail);
            return;
        case 23:
            bprintf("paging node %u for private chat", detail);
            return;
        case 24:
            bprintf("retrieving from device #%d", static_cast<int>(detail));
            return;
        default:
            break;
    }
    if (r.node_activity < sizeof kActivity / sizeof kActivity[0]) bputs(kActivity[r.node_activity]);
    else bprintf("%d", r.node_activity);
}

// Name, activity, rate and download end of a caller on an in-use node.
void print_caller(const node_record& r) {
    attr(10);
    // The anonymity test comes first, so a masked name is never looked up. username() returns one
    // static buffer, which the next call overwrites.
    bputs((r.node_flags & NODE_ANON) && !sysop_reader() ? "UNKNOWN USER" : username(r.node_user));
    attr(2);
    bputs(" ");
    print_activity(r);
    if (r.node_bps) bprintf(" at %ubps", static_cast<unsigned>(r.node_bps));
    else bputs(" locally");
    if (r.node_activity == NODE_DLNG) {
        // Minutes after midnight on a 12-hour clock; a value past the end of
        // the day is taken on the next day's clock.
        int hour = (r.node_detail / 60) % 24;
        int minute = r.node_detail % 60;
        // Taken before hour is folded to 12-hour form, which loses the half of the day. 810 gives
        // 13:30, shown as 01:30 pm; 1500 wraps to 01:00 am; 5 gives 12:05 am.
        const char* half = hour >= 12 ? "pm" : "am";
        if (hour == 0) hour = 12;
        else if (hour > 12) hour -= 12;
        bprintf(" ETA %02d:%02d %s", hour, minute, half);
    }
}

// The flag letters: ( ) for everyone, [ ] for the sysop's eyes only.
void print_flags(const node_record& r, bool hidden) {
    const uint16_t f = r.node_flags;
    // This mask must name the same bits as the tests below, or a letter is lost or the brackets
    // come out empty. Both message flags share one M.
    if (f & (NODE_LOCK | NODE_MSGW | NODE_POFF | NODE_AOFF | NODE_NMSG)) {
        bputs(" (");
        if (f & NODE_AOFF) bputs("A");
        if (f & NODE_LOCK) bputs("L");
        if (f & (NODE_MSGW | NODE_NMSG)) bputs("M");
        if (f & NODE_POFF) bputs("P");
        bputs(")");
    }
    if (!sysop_reader()) return;
    // Hidden is a status, not a flag bit, so it comes in as a parameter.
    if ((f & (NODE_ANON | NODE_INTR | NODE_UDAT | NODE_RRUN | NODE_EVENT | NODE_DOWN)) || hidden) {
        bputs(" [");
        if (f & NODE_ANON) bputs("A");
        if (f & NODE_INTR) bputs("I");
        if (f & NODE_RRUN) bputs("R");
        if (f & NODE_UDAT) bputs("U");
        if (hidden) bputs("Q");
        if (f & NODE_EVENT) bputs("E");
        if (f & NODE_DOWN) bputs("D");
        bputs("]");
    }
    if (r.node_errors) {
        attr(0x8C);
        bprintf(" %d error%s", r.node_errors, r.node_errors > 1 ? "s" : "");
    }
}

}  // namespace

void printnodedat(unsigned number, node_record r) {
    attr(15);
    bprintf("Node %2d: ", static_cast<int>(number));
    attr(2);
    const bool hidden = r.node_status == NODE_QUIET;
    // Must stay ahead of the plain hidden test, which would otherwise catch sysop readers too.
    if (r.node_status == NODE_INUSE || (hidden && sysop_reader())) {
        print_caller(r);
    } else if (hidden) {
        bputs(kStatus[NODE_WFC]);
    } else if (r.node_status == NODE_NEWUSER) {
        attr(10);
        bputs("New user");
        attr(2);
        bputs(" applying for access ");
        if (r.node_bps) bprintf("at %ubps", static_cast<unsigned>(r.node_bps));
        else bputs("Locally");
    } else if (r.node_status == NODE_EVENT_LIMBO) {
        bprintf("Waiting for node %d to finish external event", static_cast<int>(r.node_detail));
    } else if (r.node_status < sizeof kStatus / sizeof kStatus[0]) {
        // A status beyond the table prints no text, but the flags and line end still follow.
        bputs(kStatus[r.node_status]);
    }
    print_flags(r, hidden);
    outchar('\n');
}

// Returns the number of other nodes listed; this node is never counted, even when shown. nodemsg()
// stops when the result is 0.
int whos_online(bool listself) {
    outchar('\n');
    int count = 0;
    for (unsigned n = 1; n <= sys_nodes; ++n) {
        node_record r;
        // Read without a lock, since nothing is written back; a node whose record cannot be read
        // is skipped.
        if (!getnodedat(n, &r, false)) continue;
        if (n == node_num) {
            if (listself) printnodedat(n, r);
            continue;
        }
        if (r.node_status == NODE_INUSE || (r.node_status == NODE_QUIET && sysop_reader())) {
            printnodedat(n, r);
            ++count;
            // The first node listed becomes the default receiver if none is set. getnodedat
            // refuses numbers above 255, so the cast loses nothing.
            if (lastnodemsg == 0) lastnodemsg = static_cast<uint8_t>(n);
        }
    }
    if (count == 0) bputs("^AnNo other active nodes.\r\n"_a);
    return count;
}
