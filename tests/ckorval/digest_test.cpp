// The day's digest: SHA-256 against the published test vectors, across the
// block boundaries of its padding.
#include <gtest/gtest.h>

#include <string>

#include "ckorval/digest.h"

namespace {

TEST(Digest, Sha256TestVectors) {
    struct Case {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.text.data(), c.text.size()), c.hex) << c.text.size();
        EXPECT_EQ(day_digest(c.text.data(), c.text.size()), std::string(c.hex).substr(0, 32));
    }
}

}  // namespace
