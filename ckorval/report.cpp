// The sysop's report of a transmission run: its success and trouble texts
// and forward_to_sysop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ckorval/doorstate.h"
#include "ckorval/config.h"
#include "ckorval/forward.h"
#include "ckorval/owed.h"
#include "ckorval/transmit.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

void build_report_text(msg_text& text, int16_t result) {
    char file[sizeof filespec + 1] = {};
    std::memcpy(file, filespec, strnlen(filespec, sizeof filespec));
    text.add("^Ah^AwThis message is being sent to you from Pavlix"_a);
    if (result != 0) {
        text.add("\r\n\r\n^Ay^AhPavlix tried to process the file ^Aw%s.ZIP ^Aybut was Unable to send the file."_a,
                 file);
        text.add("\r\n^Ah^AyThe reason for this could be one of several."_a);
        text.add("\r\nMost Likely the following occurred:");
        if (result == 5)
            text.add(
                "\r\n^AwThe number was busy.\r\n^Ar(Check the number of retries you have ^AySEND.EXE^Ar set for.)"_a);
        if (result == 1)
            text.add(
                "\r\n^AwYour Logon Script is in-valid. \r\n^Ar(call and verify you have your configuration set correctly.)"_a);
        if (result == 255)
            text.add(
                "\r\n^AwYour command line is wrong \r\n^Ar(It should include the full path and filename including the extension.)"_a);
        text.add("\r\n\r\n^AwTo verify the above check your configuration by typing '^AySEND /C^Aw' from the"_a);
        text.add("\r\ndirectory you have Pavlix set up in.  The Configuration is simple and");
        text.add("\r\nprompt driven.");
    } else {
        text.add("\r\n\r\n^AwPavlix Processed the file ^Ay%s.ZIP ^Awduring the last callout"_a, file);
        text.add("\r\n\r\n^AyYou should receive your check(s) in around 2-7 days."_a);
        text.add("\r\nIf you do not receive your checks in 10 days please call ^Ay%s"_a, support_phone);
        text.add("\r\nfor assistance.  It might be a good idea to keep this e-mail until you");
        text.add("\r\nreceive the check(s).  You will have ALL the information you need");
        text.add("\r\nincluding the time,date and filename of the transaction.");
        text.add("\r\n\r\n^AwThanks for using Pavlix, \r\n  Orv"_a);
    }
    // What the run met besides the transmission's own result.
    const std::string& notes = transmit_notes();
    for (size_t at = 0; at < notes.size(); at += msg_text::kLineCapacity - 1)
        text.add("%s", notes.substr(at, msg_text::kLineCapacity - 1).c_str());
}

int16_t forward_to_sysop(int16_t result) {
    msg_text text;
    text.clear();
    build_report_text(text, result);
    const std::string base = message_base_path();

    // The recipient as the user list gives it; in the e-mail base indexed by
    // the number the user list finds for that name.
    const std::string sysop = username(static_cast<uint16_t>(maint_user));
    uint16_t to_key = name_key(sysop.c_str());
    if (base_is_mail()) {
        char lower[64];
        std::snprintf(lower, sizeof lower, "%s", sysop.c_str());
        lower_az(lower);
        to_key = static_cast<uint16_t>(usernumber(lower));
    }
    // "Tranaction" is spelled as the door has always posted it: sysops'
    // mail filters and searches may match the subject as it is.
    const char* subject = result == 0 ? "Tranaction Success Report" : "Transaction Trouble Report";
    const post_fields fields{
        sysop.c_str(), to_key, "Pavlix Transaction Processor", 0, subject, name_key(subject),
    };
    // Kept as owed first, so a report that cannot be posted now is posted
    // by the next run.
    char file[sizeof filespec + 1] = {};
    std::memcpy(file, filespec, strnlen(filespec, sizeof filespec));
    std::vector<owed_message> owed{make_owed(text, fields, std::string("The ") + subject + " of " + file + ".ZIP")};
    owe_messages(owed);
    std::vector<bool> posted{post_owed(owed[0], base, &owed[0].cause)};
    settle_owed(owed, posted);
    return posted[0] ? 0 : 1;
}
