// The purchase information and the caller's receipt: their texts, names and
// keys, and forward_to_sub.
#include "ckorval/forward.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ckorval/config.h"
#include "ckorval/datelog.h"
#include "ckorval/doorstate.h"
#include "ckorval/owed.h"
#include "ckorval/record.h"
#include "ckorval/zones.h"
#include "doorkit/doorvars.h"
#include "doorkit/strutil.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "mblib/mbvars.h"
#include "mblib/records.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// The value with every character but the last four replaced by "*", as the
// log shows it.
template <size_t N>
std::string masked(const char (&field)[N]) {
    char out[N + 1];
    mask_secret(field_text(field).c_str(), out, sizeof out);
    return out;
}

// A user's name as the host lists it, trailing blanks removed.
std::string trimmed_username(unsigned number) {
    // truncsp trims in place, so it works on this copy and not on what username returned. Names
    // over 63 characters are cut.
    char name[64];
    std::snprintf(name, sizeof name, "%s", username(number));
    truncsp(name);
    return name;
}

// A line of 0xC4 bytes, the horizontal line of the PC character set.
void rule(msg_text& text, size_t n) { text.repeat('\xC4', n); }

}  // namespace

const char* account_type_name(char type) {
    switch (type) {
        case 'C':
            return "Checking";
        case 'B':
            return "Business Checking";
        case 'S':
            return "Personal Savings";
        case 'E':
            return "EFT - Production Account";
        default:
            return "";
    }
}

bool base_is_mail() { return strcasecmp(field_text(is_it_mail).c_str(), "Y") == 0; }

void build_order_text(msg_text& text, bool receipt) {
    const trans_rec& r = cur();
    const std::string caller = username(user_number);
    if (receipt) text.add("^Ah^Aw%s (^AbThats you^Aw) ^AyPlaced the following Order on: ^Aw"_a, caller.c_str());
    else text.add("^Ah^Aw%s ^AyPlaced the following Order on: ^Aw"_a, caller.c_str());
    // In the zone the messages are stamped with, so that the body's time
    // and the header's agree.
    text.add("%s", timestr_in_zone(&now, zone_minutes_east(zone_lookup())));

    text.add("\r\n^Ab^Ah"_a);
    rule(text, 28);
    text.add("^AwPersonal Information^Ab"_a);
    rule(text, 31);
    text.add("\r\n");
    text.add("^Ab               Name #1: ^Aw%s "_a, field_text(r.f_name1).c_str());
    text.add("%s\r\n", field_text(r.l_name1).c_str());
    text.add("^Ab               Name #2: ^Aw%s "_a, field_text(r.f_name2).c_str());
    text.add("%s\r\n", field_text(r.l_name2).c_str());
    text.add("^Ab          Company Name: ^Aw%s\r\n"_a, field_text(r.comp_name).c_str());
    text.add("^Ab               Address: ^Aw%s\r\n"_a, field_text(r.address).c_str());
    text.add("^Aw                        %s, "_a, field_text(r.city).c_str());
    text.add("%s ", field_text(r.state).c_str());
    text.add("%s\r\n", field_text(r.zipcode).c_str());
    text.add("^Ab          Phone Number: ^Aw%s\r\n"_a, field_text(r.phone).c_str());
    text.add("^Ab       Authorized Name: ^Aw%s\r\n"_a, field_text(r.auth_name).c_str());

    text.add("^Ab^Ah"_a);
    rule(text, 28);
    text.add("^AwCheck Information^Ab"_a);
    rule(text, 34);
    text.add("\r\n");
    if (!receipt) text.add("^Ab    Transaction Number: ^Aw%s \t"_a, field_text(r.trans_id).c_str());
    text.add("^Ab\t  Account Type: ^Aw%s\r\n"_a, account_type_name(r.type_acct[0]));
    text.add("^Ab          Check Number: ^Aw%s \t"_a, field_text(r.ck_number).c_str());
    text.add("^Ab\t  Check Amount: ^Aw%s\r\n"_a, field_text(r.ck_amnt).c_str());
    text.add("^Ab   Bank Routing Number: ^Aw%s \t"_a, field_text(r.ck_aba).c_str());
    text.add("^AbAccount Number: ^Aw%s\r\n"_a, masked(r.ck_acct).c_str());
    text.add("^Ab            Check Memo: ^Aw%s\r\n"_a, field_text(r.ck_memo).c_str());
    text.add("^AbDrivers License Number: ^Aw%s\r\n"_a, masked(r.ck_dlnum).c_str());
    text.add("^AbSocial Security Number: ^Aw%s\r\n^An"_a, masked(r.ck_ssnum).c_str());
    if (receipt) text.add("\r\n^Ah^Aw------Purchase Information Forwarded By KELV Reciept Generator------^Ay\r\n"_a);
    else text.add("\r\n^Ah^Aw------Purchase Information Forwarded By KELV Conversion Routine------^Ay\r\n"_a);
}

namespace {

// The current check's two messages once they are made: the purchase
// information and the receipt, kept in OWED.DAT before the check is stored.
std::vector<owed_message> g_prepared;

}  // namespace

void prepare_order_messages(uint16_t check, uint16_t check_key) {
    const bool mail = base_is_mail();
    const uint16_t subject_key = name_key("Purchase Information");
    const std::string number = field_text(cur().trans_id);
    const std::string sysop = trimmed_username(static_cast<uint16_t>(maint_user));
    const std::string caller = trimmed_username(user_number);
    msg_text text;

    text.clear();
    apply_account_rule();
    build_order_text(text, false);
    const post_fields info{
        sysop.c_str(),          mail ? static_cast<uint16_t>(maint_user) : name_key(sysop.c_str()),
        caller.c_str(),         mail ? user_number : name_key(caller.c_str()),
        "Purchase Information", subject_key,
    };
    g_prepared.clear();
    g_prepared.push_back(make_owed(text, info, "The purchase information of check " + number + " of " + caller));

    text.clear();
    apply_account_rule();
    build_order_text(text, true);
    const post_fields receipt{
        caller.c_str(),
        mail ? user_number : name_key(caller.c_str()),
        "Pavlix Receipt Generator",
        0,
        "Purchase Information",
        subject_key,
    };
    g_prepared.push_back(make_owed(text, receipt, "The receipt of check " + number + " for " + caller));
    for (owed_message& m : g_prepared) {
        m.pending = check != 0;
        m.check = check;
        m.check_key = check_key;
    }
    owe_messages(g_prepared);
}

void cancel_order_messages() {
    if (!g_prepared.empty()) cancel_owed(g_prepared);
    g_prepared.clear();
}

int16_t forward_to_sub() {
    cls();
    if (g_prepared.empty()) prepare_order_messages(0, 0);
    std::vector<owed_message> owed;
    owed.swap(g_prepared);

    // The purchase information, to the maintenance user; then the receipt,
    // to the caller's mailbox (not tried when the first failed).
    std::vector<bool> posted(owed.size(), false);
    bprintf("^Ab^AhForwarding your purchase information to %s^Aw...\r\n^Aw"_a,
            username(static_cast<uint16_t>(maint_user)));
    const std::string base = message_base_path();
    bputs("^Ah"_a);
    posted[0] = post_owed(owed[0], base, &owed[0].cause);
    if (posted[0]) {
        bprintf("^Ab^AhForwarding your receipt to your mailbox ^Aw...\r\n^Aw"_a);
        posted[1] = post_owed(owed[1], base, &owed[1].cause);
    } else {
        owed[1].cause = "not tried after the purchase information failed (" + owed[0].cause + ")";
    }
    settle_owed(owed, posted);
    return posted[0] && posted[1] ? 0 : 1;
}
