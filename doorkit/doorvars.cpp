#include "doorkit/doorvars.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "doorkit/input.h"
#include "doorkit/output.h"

char node_dir[128];
char ctrl_dir[128];
char data_dir[128];
char sys_name[41];
char sys_op[41];
char sys_guru[41];
uint8_t sys_nodes;
uint8_t node_num;
uint16_t total_xtrns;
char** xtrn;
const char* const kit_ver = "2.32";

char user_name[26];
char user_realname[26];
uint16_t user_number;
uint8_t user_level;
uint8_t user_misc;
uint8_t user_rows;
uint32_t user_cdt;
char user_birth[9];
char user_sex;
char user_phone[13];
char user_address[31];
char user_location[31];
char user_zipcode[11];
char user_flags1[27];
char user_flags2[27];
char user_flags3[27];
char user_flags4[27];
char user_exempt[27];
char user_rest[27];
uint32_t user_expire;
uint16_t timeleft;
time_t starttime;

uint8_t com_port;
int16_t com_irq;
uint16_t com_base;
uint32_t com_rate;
uint8_t mdm_misc;
char mdm_init[64];
char mdm_spec[64];
char mdm_term[64];
char mdm_dial[64];
char mdm_offh[64];
char mdm_answ[64];
uint32_t msr;
uint16_t mswtyp;

uint8_t curatr;
int8_t lncntr;
uint8_t tos;
uint8_t mnelow = 2;
uint8_t mnehigh = 15;
volatile uint8_t aborted;
uint16_t sec_warn = 180;
uint16_t sec_timeout = 300;
uint8_t keybuf[256];
uint16_t keybufbot;
uint16_t keybuftop;
char lbuf[512];
uint16_t lbuflen;
uint8_t latr;
char slbuf[4][513];
uint8_t slatr[4];
uint8_t slcnt;
char wordwrap[81];
uint16_t nonodemsg;
uint8_t lastnodemsg;
int nodefile = -1;
uint8_t name_len = 30;

void reset_doorvars() {
    for (char* s : {node_dir, ctrl_dir, data_dir}) std::memset(s, 0, 128);
    for (char* s : {sys_name, sys_op, sys_guru}) std::memset(s, 0, 41);
    sys_nodes = node_num = 0;
    for (uint16_t i = 0; i < total_xtrns; ++i) std::free(xtrn[i]);
    std::free(xtrn);
    xtrn = nullptr;
    total_xtrns = 0;
    std::memset(user_name, 0, sizeof user_name);
    std::memset(user_realname, 0, sizeof user_realname);
    user_number = 0;
    user_level = user_misc = user_rows = 0;
    user_cdt = 0;
    std::memset(user_birth, 0, sizeof user_birth);
    user_sex = 0;
    std::memset(user_phone, 0, sizeof user_phone);
    std::memset(user_address, 0, sizeof user_address);
    std::memset(user_location, 0, sizeof user_location);
    std::memset(user_zipcode, 0, sizeof user_zipcode);
    for (char* s : {user_flags1, user_flags2, user_flags3, user_flags4, user_exempt, user_rest}) std::memset(s, 0, 27);
    user_expire = 0;
    timeleft = 0;
    starttime = 0;
    com_port = 0;
    com_irq = 0;
    com_base = 0;
    com_rate = 0;
    mdm_misc = 0;
    for (char* s : {mdm_init, mdm_spec, mdm_term, mdm_dial, mdm_offh, mdm_answ}) std::memset(s, 0, 64);
    msr = 0;
    mswtyp = 0;
    curatr = 0;
    lncntr = 0;
    tos = 0;
    mnelow = 2;
    mnehigh = 15;
    aborted = 0;
    sec_warn = 180;
    sec_timeout = 300;
    std::memset(keybuf, 0, sizeof keybuf);
    keybufbot = keybuftop = 0;
    std::memset(lbuf, 0, sizeof lbuf);
    lbuflen = 0;
    latr = 0;
    std::memset(slbuf, 0, sizeof slbuf);
    std::memset(slatr, 0, sizeof slatr);
    slcnt = 0;
    std::memset(wordwrap, 0, sizeof wordwrap);
    nonodemsg = 0;
    lastnodemsg = 0;
    if (nodefile >= 0) ::close(nodefile);
    nodefile = -1;
    name_len = 30;
    reset_output_state();
    reset_input_state();
}
