// The transaction record's layout and the copy-in rule its raw DBF columns
// rely on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ckorval/record.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

TEST(Record, FieldsFollowEachOtherWithoutGaps) {
    struct Field {
        size_t offset;
        size_t size;
    };
// sizeof on a member named through its type needs no object, so the table is built without
// creating a record.
#define F(name) \
    Field { offsetof(trans_rec, name), sizeof(trans_rec::name) }
    const Field fields[] = {F(seq_no),     F(trans_id), F(entry_date), F(type_acct), F(comp_name), F(f_name1),
                            F(l_name1),    F(f_name2),  F(l_name2),    F(address),   F(city),      F(state),
                            F(zipcode),    F(phone),    F(auth_name),  F(ck_date),   F(ck_number), F(ck_amnt),
                            F(ck_aba),     F(ck_acct),  F(ck_memo),    F(ck_dlnum),  F(ck_ssnum),  F(wa_card),
                            F(entered_by), F(sys1),     F(sys2)};
#undef F
    // Widths pair with the fields above by position, so a new or moved column must change both
    // lists alike.
    const size_t capacity[] = {5,  7, 9, 1, 41, 21, 21, 21, 21, 41, 31, 4, 8, 13,
                               41, 9, 7, 8, 10, 19, 41, 29, 10, 17, 4,  5, 5};
    static_assert(std::size(fields) == 27 && std::size(capacity) == 27);
    // The running sum is where the next field must start: seq_no takes 5 bytes, so trans_id is
    // expected at 5 and entry_date at 12.
    size_t at = 0;
    for (size_t i = 0; i < 27; ++i) {
        EXPECT_EQ(fields[i].offset, at) << i;
        EXPECT_EQ(fields[i].size, capacity[i]) << i;
        at += capacity[i];
    }
    EXPECT_EQ(at, 449u);
    EXPECT_EQ(sizeof recbuff, 25u * 449u);
}

TEST(Record, CopyKeepsTheBytesBehindAShorterValue) {
    trans_rec r{};
    set_field(r.l_name1, "Montgomery");
    set_field(r.l_name1, "Lee");
    // Storing "Lee" and its terminator replaces only "Mont"; memcmp is needed because a string
    // comparison would stop at the first null.
    EXPECT_EQ(std::memcmp(r.l_name1, "Lee\0gomery\0", 11), 0);
    set_field(r.state, "ONTARIO");  // cut to the capacity, terminated
    EXPECT_STREQ(r.state, "ONT");
    // state holds four bytes and zipcode follows directly, so an uncut copy would put 'R' here.
    EXPECT_EQ(r.zipcode[0], 0);  // the next field untouched
}

}  // namespace
