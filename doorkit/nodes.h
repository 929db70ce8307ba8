// User and node files: the host's user-name list (USER\NAME.DAT) and node
// status file (NODE.DAB), shared by every node of the board.
//
// A node record is 15 bytes of NODE.DAB, little-endian, at (node - 1) * 15.
// It is read and written byte by byte, never by copying the struct, so the
// layout on disk does not depend on the compiler. A record is changed only
// as getnodedat(lock) - change - putnodedat, under an OFD lock of its 15
// bytes on the session's `nodefile` descriptor, so that two nodes setting
// flags in one record at once never lose each other's change.
#pragma once
#include <cstddef>
#include <cstdint>

struct node_record {
    uint8_t node_status = 0;    // what the node is doing (NODE_WFC ...)
    uint8_t node_errors = 0;    // errors counted on the node
    uint8_t node_activity = 0;  // what the caller is doing (NODE_MAIN ...)
    uint16_t node_user = 0;     // user number of the caller on the node
    uint16_t node_bps = 0;      // connection rate; 0 for a local caller
    uint16_t node_flags = 0;    // NODE_ANON ...
    uint16_t node_detail = 0;   // program, channel, node or download end
    uint32_t node_extra = 0;    // not used here; written back as read
};

// Byte offsets of the fields in a record on disk.
namespace node_layout {
constexpr size_t status = 0, errors = 1, activity = 2, user = 3, bps = 5, flags = 7, detail = 9, extra = 11;
}
constexpr size_t NODE_RECORD_LEN = 15;
static_assert(node_layout::extra + 4 == NODE_RECORD_LEN, "a node record is 15 bytes");

// The record to and from its 15 bytes on disk.
void node_to_bytes(const node_record& rec, uint8_t out[NODE_RECORD_LEN]);
node_record node_from_bytes(const uint8_t in[NODE_RECORD_LEN]);

// node_status values
enum : uint8_t {
    NODE_WFC = 0,      // waiting for call
    NODE_LOGON = 1,    // at logon prompt
    NODE_NEWUSER = 2,  // new user applying
    NODE_INUSE = 3,    // in use
    NODE_QUIET = 4,    // in use, hidden from callers below level 90
    NODE_OFFLINE = 5,
    NODE_NETTING = 6,
    NODE_EVENT_WAITING = 7,  // waiting for all nodes to become inactive
    NODE_EVENT_RUNNING = 8,
    NODE_EVENT_LIMBO = 9,  // waiting for node node_detail's event
};

// node_activity values used by the kit itself
enum : uint8_t {
    NODE_MAIN = 0,
    NODE_XTRN = 8,
    NODE_XFER = 10,
    NODE_DLNG = 11,
    NODE_MCHT = 17,
};

// node_flags bits
enum : uint16_t {
    NODE_ANON = 0x0001,  // caller shown as "UNKNOWN USER" below level 90
    NODE_LOCK = 0x0002,
    NODE_INTR = 0x0004,  // interruption: end the session on that node
    NODE_MSGW = 0x0008,  // short messages wait for the node's caller
    NODE_POFF = 0x0010,  // caller takes no node messages
    NODE_AOFF = 0x0020,
    NODE_UDAT = 0x0040,
    NODE_RRUN = 0x0080,
    NODE_EVENT = 0x0100,
    NODE_DOWN = 0x0200,
    NODE_NMSG = 0x0800,  // node messages wait for the node
};

// The name of user `number` (from 1) from USER\NAME.DAT; "UNKNOWN USER"
// when there is no such record or the file cannot be read, "DELETED USER"
// for an emptied record. The text lives in one static place of at most 25
// characters and is overwritten by the next call.
const char* username(unsigned number);

// The number (from 1) of the first user whose name is `name`, compared
// without regard to case; 0 when there is none.
unsigned usernumber(const char* name);

// Reads node `number`'s record into *record; with lock, its 15 bytes stay
// locked for this session until putnodedat. Up to 100 tries. False, with the
// message "Error unlocking and reading NODE.DAB" shown, the record zeroed
// and no lock held, when the record cannot be read (node 0, above 255,
// beyond the file, or locked by another node throughout).
bool getnodedat(unsigned number, node_record* record, bool lock);

// Writes node `number`'s record and releases its lock, after a failed write
// too. Expects the lock taken by getnodedat(number, ..., true). False, with
// the message shown, when the 15 bytes could not be written.
bool putnodedat(unsigned number, node_record record);

// Acts on this node's flags: shows waiting short and node messages, and ends
// the session (exit code 0) when another node asks for an interruption.
void nodesync();

// Writes one line of the node list as the caller of this session
// (user_level) may see it.
void printnodedat(unsigned number, node_record record);

// Writes the list of active nodes (this node too when listself is set) and
// returns the number of other nodes listed; sets lastnodemsg to the first
// one listed while it is 0.
int whos_online(bool listself);
