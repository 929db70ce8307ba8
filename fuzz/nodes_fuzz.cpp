// libFuzzer target: NODE.DAB and USER/NAME.DAT made of arbitrary bytes. The
// first two input bytes give the length of the NODE.DAB part, the rest is
// NAME.DAT. Every node record is shown in the node list as a level-50 and a
// level-90 caller sees it, names are looked up both ways, and this node's
// flags are acted on. Nothing may read or write out of bounds or hang.
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/nodes.h"
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    size_t nodes_len = 0;
    if (size >= 2) {
        nodes_len = data[0] | (data[1] << 8);
        data += 2;
        size -= 2;
        if (nodes_len > size) nodes_len = size;
    }
    host.put("NODE.DAB", data, nodes_len);
    host.put("USER/NAME.DAT", data + nodes_len, size - nodes_len);

    reset_doorvars();
    std::snprintf(ctrl_dir, sizeof ctrl_dir, "%s", host.dir.c_str());
    std::snprintf(data_dir, sizeof data_dir, "%s", host.dir.c_str());
    user_misc = 3;
    user_rows = 0;
    node_num = 1;
    sys_nodes = static_cast<uint8_t>(nodes_len / NODE_RECORD_LEN + 2);  // two beyond the file
    nodefile = ::open((host.dir + "NODE.DAB").c_str(), O_RDWR);
    char probe[30] = {};
    if (size - nodes_len >= 26) std::memcpy(probe, data + nodes_len, 26);
    name_len = probe[25] == '\r' ? 25 : 30;

    fuzz::run([] {
        for (uint8_t level : {uint8_t{50}, uint8_t{90}}) {
            user_level = level;
            whos_online(true);
        }
        for (unsigned n = 0; n <= 4; ++n) (void)username(n);
        (void)username(65535);
        (void)usernumber("The Sysop");
        (void)usernumber("");
        node_record r;
        if (getnodedat(1, &r, true)) putnodedat(1, r);
        // A waiting message or an interruption flag on this node.
        nonodemsg = 0;
        nodesync();
    });
    reset_doorvars();
    return 0;
}
