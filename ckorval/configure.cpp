// The sysop's configuration dialogue: one screen per group of settings,
// each confirmed before the next, then KORVAL.CFG written whole.
#include "ckorval/configure.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ckorval/config.h"
#include "ckorval/config_check.h"
#include "ckorval/configure_base.h"
#include "ckorval/fieldmodes.h"
#include "ckorval/forward.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/zones.h"
#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// The input modes of the dialogue's fields.
constexpr uint16_t kEdit = kOfferedMode;
constexpr uint16_t kEditCaps = kOfferedCapsMode;
constexpr uint16_t kOneKeyCaps = MODE_EDIT | MODE_BAR | MODE_UPPER;
// MODE_NO_CRLF keeps the cursor behind the number, where maint_user_screen then prints the user's
// name.
constexpr uint16_t kNumber = kEdit | MODE_DIGITS | MODE_NO_CRLF;

// One input buffer for every prompt.
char str[256];

// A No makes the calling screen run again from its top. The answers are already stored by then, so
// the second round offers what was just typed, not what the setting held before.
bool confirmed() { return yesno("\r\n\r\n^Ay^AhIs This Correct^Ag^Ah"_a); }

// Takes one answer into the buffer. A Ctrl-C keeps the value offered, as
// Enter does, and is cleared so the dialogue's next texts are shown.
void ask(int limit, uint16_t mode) {
    // The editor works on str in place, and what str holds is the value offered. The buffer must
    // therefore be filled before each call, or the answer to the previous question would appear as
    // the default for this one.
    getstr(str, limit, mode);
    aborted = 0;
}

// Puts the first n characters of a setting in the buffer.
void offer(const char* value, size_t n) { std::snprintf(str, sizeof str, "%.*s", static_cast<int>(n), value); }

// Says why an answer is refused (fault as the start-up check words it,
// fault[0] a small letter) before the question is asked again.
bool refused(const std::string& fault) {
    if (fault.empty()) return false;
    bprintf("\r\n^Ar^Ah%c%s.^Aw\r\n"_a, std::toupper(static_cast<unsigned char>(fault[0])), fault.c_str() + 1);
    return true;
}

// Stores the buffer in a setting, cut to its capacity.
template <size_t N>
void store(char (&setting)[N]) {
    // Takes whatever str holds now, so it must run before the next offer or ask. The precision and
    // the terminator together fill at most N bytes: an option of two bytes takes one character.
    std::snprintf(setting, N, "%.*s", static_cast<int>(N - 1), str);
}

void merchant_screen() {
    do {
        offer(mer_id, 5);
        bprintf("^Aw^AhThis Line contains the Merchant ID Assigned to you by Tresmont.\r\n"_a);
        bprintf("^ArQUV will not process any transactions without this number.  And will assign\r\n"_a);
        bprintf("This number when you fill out the necessary forms and send them to  QUV.\n\r");
        for (;;) {
            bprintf("^AwPlease Enter your Merchant ID # Assigned by QUV:"_a);
            ask(5, kEdit);
            truncsp(str);
            if (!refused(merchant_id_fault(str))) break;
        }
        store(mer_id);
        bprintf("\r\n^Aw^AhIf you have been authorized to use a production account(PAPERLESS)\r\n"_a);
        bprintf("^AwPlease answer YES to the following question.  The average account will\r\n"_a);
        bprintf("^AwNot use this type of transaction.\n\r"_a);
        bprintf("^AwIf you qualify for this you will be informed by QUV."_a);
        is_prod = noyes("^Ab^Ah\r\nIs this a production account^Ag"_a) ? 1 : 0;
    } while (!confirmed());
}

// Either code may stay empty. configure_text still writes a line for it, so the settings after it
// keep their line numbers.
void codes_screen() {
    do {
        cls();
        bprintf("^Aw^AhThe following 2 lines contain 2 additional codes that may or may not be \r\n"_a);
        bprintf("assigned by QUV.  \r\n^Ar^AhIF THESE NUMBERS WERE NOT ASSIGNED DO NOT ENTER ANYTHING HERE!\r\n"_a);
        bprintf("^ArIf you were not assigned one of these numbers leave both entries blank.\r\n"_a);
        bprintf("^AwEnter your SUB ID Code Here\r\n"_a);
        // Both codes pass through the one buffer, so the sub ID has to be stored before the WA ID
        // is offered further down.
        offer(sub_id, 5);
        ask(5, kEdit);
        truncsp(str);
        store(sub_id);
        bprintf("\r\n^Aw^AhEnter your WA ID here\r\n"_a);
        offer(wa_id, 6);
        ask(6, kEdit);
        truncsp(str);
        store(wa_id);
        bputs("\r\n");
    } while (!confirmed());
}

void pay_to_screen() {
    do {
        cls();
        bprintf("\r\n^Aw^AhThis entry displays on the check as in the Pay to the order of: field."_a);
        bprintf("\r\nYou can enter anything on this line you wish it is ^AyNOT ^Awa ^AyTRANSMITTED ^Awitem."_a);
        bprintf("\r\nSuggested usage: ^AbThe name on your account.\r\n"_a);
        offer(pay_to, 40);
        bprintf("^AwEnter the name you would like to appear on checks as users fill them out:\r\n"_a);
        ask(40, kEdit);
        // Here the setting is trimmed after it is stored, where the screens above trim the buffer
        // first. With a limit of 40 characters the result is the same.
        store(pay_to);
        truncsp(pay_to);
    } while (!confirmed());
}

// The four lines about the option's fee.
void fee_notice() {
    bprintf("\r\nEnter a 'N' if your do not wish to use this additional option.");
    bprintf("\r\n^ArPlease be advised that if you wish to use this option an additional charge\r\n"_a);
    bprintf("\r\nwill be assessed per transaction for this option.");
    bprintf("\r\n^AwIf you have questions concerning the fee assessed please call "_a);
    bprintf("%s\r\n", support_phone);
}

// Asks for Y or N, offering the option's current answer; Y sets "T", N
// sets "F", anything else leaves the option as it was. An option that is
// then still neither (none was set before) is asked again.
void option_answer(const char* name, char (&option)[2], const char* question) {
    for (;;) {
        if (question) bputs(question);
        offer(option[0] == 'T' ? "Y" : option[0] == 'F' ? "N" : "", 1);
        ask(1, kOneKeyCaps);
        truncsp(str);
        if (!std::strcmp(str, "Y")) std::snprintf(option, sizeof option, "T");
        else if (!std::strcmp(str, "N")) std::snprintf(option, sizeof option, "F");
        if (!refused(check_option_fault(name, option))) return;
        if (!question) bputs("^AwAnswer Y or N: "_a);
    }
}

void options_screen() {
    do {
        cls();
        bprintf("\r\n^Aw^AhEnter a 'Y' if you wish to use Check Guarantee for your transactions."_a);
        fee_notice();
        option_answer("guarantee", ck_guar, "^AwDo you want to use the Check Guarantee Option\r\n"_a);
        cls();
        bprintf("\r\n^Aw^AhEnter a 'Y' if you wish to use Check Verify for your transactions."_a);
        fee_notice();
        option_answer("verify", ck_verify, nullptr);
    } while (!confirmed());
}

void maint_user_screen() {
    cls();
    std::snprintf(str, sizeof str, "%d", maint_user);
    bprintf("^Aw^AhEnter the User That you wish to have orders forwarded to.\r\n"_a);
    for (;;) {
        bprintf("\r\nMaintenance USER Number: #");
        ask(4, kNumber);
        const int user = leading_number(str);
        bprintf(" ^Ag^Ah %s\r\n"_a, username(static_cast<unsigned>(user)));
        if (refused(maint_user_fault(user))) continue;
        maint_user = static_cast<int16_t>(user);
        return;
    }
}

// A path with no base behind it: said at once, and a base made on Yes.
void offer_new_base() {
    // Answering No, or a base that cannot be created, leaves the path as typed and the dialogue
    // goes on. create_message_base returns the reason for a failure, or an empty string when the
    // base was made.
    bprintf("\r\n^Ar^AhThere is no message base at %s^Aw\r\n"_a, message_base);
    if (!yesno("^Ay^AhCreate a new, empty message base there^Ag^Ah"_a)) return;
    const std::string failed = create_message_base(message_base);
    if (failed.empty()) bprintf("^Ag^AhMessage base created.\r\n"_a);
    else bprintf("^Ar^AhThe message base cannot be created: %s\r\n"_a, failed.c_str());
}

void message_base_screen() {
    cls();
    bprintf("^Aw^AhEnter the FULL Path of the message base you would like to\r\n"_a);
    bprintf("^Aw^AhForward Purchase information to.  ie: /srv/bbs/data/mail\r\n^Ay^AhNO EXTENTIONS^Aw\r\n\r\n"_a);
    // A path KORVAL.CFG held too long for the field is said so, never
    // offered cut short.
    if (refused(message_base_fault(message_base)) && message_base_overlong()) message_base[0] = 0;
    for (;;) {
        offer(message_base, sizeof message_base - 1);
        ask(sizeof message_base - 1, kEditCaps);
        if (!refused(message_base_fault(str))) break;
        bputs("\r\n");
    }
    store(message_base);
    if (message_base[0] && !message_base_exists(message_base)) offer_new_base();

    bprintf("\r\n^Aw^AhThis Toggle tells the KORVAL Program how to store a forwarded message.\r\n"_a);
    bprintf("^Aw^AhAnswer ^AgY ^Awif this is the E-mail Conference your system uses or answer ^ArN ^Awif it\r\n"_a);
    bprintf("is a regular message base.\r\n");
    bprintf("^Ar^AhThis toggle controls the way the message index is created and must be set\r\n"_a);
    bprintf("correctly.  If it is not Users will not be able to read their forwarded mail.^An\r\n"_a);
    std::snprintf(is_it_mail, sizeof is_it_mail, "%s",
                  yesno("\r\n^Ay^AhIs this the E-mail message Base.^Ag^Ah"_a) ? "Y" : "N");
}

// The zone names the door knows are listed; another is named as unknown
// (its messages would carry no offset) and kept only when confirmed.
void time_zone_screen() {
    bprintf("\r\n^Aw^AhThe following should match the local time zone set up in the\r\n"_a);
    bprintf("^Aw^Ahboard's configuration.  The zones known here:\r\n^Ag"_a);
    bprintf("%s\r\n", known_zone_names().c_str());
    for (;;) {
        offer(time_zone, sizeof time_zone - 1);
        bprintf("\r\n^Aw^AhEnter Your Time Zone: "_a);
        ask(3, kEditCaps);
        truncsp(str);
        if (zone_known(str)) break;
        char question[64];
        if (str[0]) {
            bprintf("\r\n^Ar^Ah%s is not a time zone the door knows: its messages would carry no offset.\r\n"_a, str);
            std::snprintf(question, sizeof question, "Keep %.3s anyway", str);
        } else {
            bprintf("\r\n^Ar^AhWithout a time zone the messages carry no offset.\r\n"_a);
            std::snprintf(question, sizeof question, "Keep it empty anyway");
        }
        if (!noyes(question)) break;
    }
    store(time_zone);
    truncsp(time_zone);
}

// This build is for Canadian boards only: any other ends without saving.
void canadian_screen() {
    bprintf("\r\n^Aw^AhThis Toggle tells the KORVAL Program how to process checks.\r\n"_a);
    bprintf("^Aw^AhAnswer ^AgY ^Awif you are a Canadian Sysop or answer ^ArN ^Awif you\r\n"_a);
    bprintf("are a SYSOP located in the United States.\r\n");
    bprintf("^Ar^AhThis toggle controls the way the fields are defined for user input.\r\n"_a);
    if (yesno("\r\n^Ay^AhAre you a Canadian SYSOP.^Ag^Ah"_a)) {
        std::snprintf(is_canadian, sizeof is_canadian, "Y");
        return;
    }
    std::snprintf(is_canadian, sizeof is_canadian, "N");
    bprintf("\r\n^Ah^AyYou are using the wrong program \"CKORVAL\" is for Canadian SYSOPS ONLY\r\n"_a);
    bprintf("^Ah^AyYou should BE running KORVAL.EXE not CKORVAL.EXE"_a);
    bprintf("\r\n^Aw^AhType 'KORVAL/C' to configure the USA version"_a);
    throw RunEnd{0};
}

}  // namespace

// The order of the fields is the file format: load_configure_stream knows a setting by its line
// number alone. An empty setting still yields its line break.
std::string configure_text() {
    char buf[512];
    // The precisions bound the length. At worst the text fields take 378 characters, the two
    // numbers 11 each with a sign, and the twelve line ends 24, which makes 424 plus the
    // terminator and fits in 512. Widening a field or adding a line means counting again.
    std::snprintf(buf, sizeof buf,
                  "%.5s\r\n%d\r\n%.5s\r\n%.6s\r\n%.40s\r\n%.1s\r\n%.1s\r\n%d\r\n%.81s\r\n%.81s\r\n%.81s\r\n%.81s\r\n",
                  mer_id, is_prod, sub_id, wa_id, pay_to, ck_guar, ck_verify, maint_user, message_base, is_it_mail,
                  time_zone, is_canadian);
    return buf;
}

void save_configure() {
    if (!rewrite_door_file("KORVAL.CFG", configure_text())) {
        bputs("^Ah^Ar^AiError^An^Ar^Ah opening KORVAL.CFG For Write\r\n"_a);
        kit::pause();
        throw RunEnd{0};
    }
}

namespace {

constexpr const char* kOpenError = "^Ah^Ar^AiError^An^Ar^Ah opening KORVAL.CFG\r\n"_a;

// Opens KORVAL.CFG as a stream; nullptr when it cannot be opened or the
// stream cannot be made (then with its error line shown).
FILE* open_cfg(bool* opened) {
    int fd = nopen("KORVAL.CFG", O_KIT_READ);
    *opened = fd >= 0;
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, "r");
    if (!fp) {
        ::close(fd);
        cls();
        bputs("^Ah^Ar^AiError^An^Ar^Ah converting KORVAL.CFG to stream\r\n"_a);
        kit::pause();
    }
    return fp;
}

}  // namespace

void read_configure() {
    bool opened;
    FILE* fp = open_cfg(&opened);
    if (!fp) {
        if (!opened) {
            cls();
            bputs(kOpenError);
            bputs("^Aw^AhMake sure the file KORVAL.CFG exist in the KORVAL.EXE Directory.\r\n"_a);
            bprintf("If this is A New Installation of KORVALs this File Will be Created NOW\r\n");
            kit::pause();
        }
        // A stream that cannot be made is never read: the file is taken as
        // missing and written anew by the dialogue.
        write_configure();
        fp = open_cfg(&opened);
        if (!fp) {
            cls();
            bputs(kOpenError);
            kit::pause();
            throw RunEnd{0};
        }
    }
    const bool read = load_configure_stream(fp);
    std::fclose(fp);
    // Settings cut short by a read error would let the run go on with a
    // configuration nobody wrote: it ends as when the file cannot be had.
    if (!read) {
        cls();
        bputs("^Ah^Ar^AiError^An^Ar^Ah reading KORVAL.CFG\r\n"_a);
        kit::pause();
        throw RunEnd{0};
    }
}

// Nothing reaches KORVAL.CFG until the last call, so leaving part-way keeps the old file.
// canadian_screen must come before the save because it may end the program. read_configure relies
// on a return from here meaning that the file was written, and opens it again straight away.
void write_configure() {
    cls();
    bprintf("^Ay^Ah                 SysOp Configuration\r\n"_a);
    bprintf("                 ~~~~~~~~~~~~~~~~~~~\r\n");
    merchant_screen();
    codes_screen();
    pay_to_screen();
    options_screen();
    maint_user_screen();
    message_base_screen();
    time_zone_screen();
    canadian_screen();
    save_configure();
}
