#include "ckorval/doorstate.h"

#include <cstring>
#include <initializer_list>

#include "ckorval/record.h"

uint8_t config;
uint8_t view;
uint8_t process;

char mer_id[6];
int16_t is_prod;
char sub_id[6];
char wa_id[7];
char pay_to[41];
char ck_guar[2];
char ck_verify[2];
int16_t maint_user;
char message_base[81];
char is_it_mail[2];
char time_zone[4];
char is_canadian[2];

int16_t error;
char command[120];
time_t now;
char filespec[13];
char node_number_text[8];

#ifndef CKORVAL_SUPPORT_PHONE
#define CKORVAL_SUPPORT_PHONE "1-800-555-0100"
#endif
const char* const support_phone = CKORVAL_SUPPORT_PHONE;

trans_rec recbuff[kMaxTrans + 1];
int16_t trans;
int16_t numemp;

void reset_doorstate() {
    config = view = process = 0;
    for (char* s : {mer_id, sub_id}) std::memset(s, 0, 6);
    std::memset(wa_id, 0, sizeof wa_id);
    std::memset(pay_to, 0, sizeof pay_to);
    for (char* s : {ck_guar, ck_verify, is_it_mail, is_canadian}) std::memset(s, 0, 2);
    std::memset(message_base, 0, sizeof message_base);
    std::memset(time_zone, 0, sizeof time_zone);
    is_prod = 0;
    maint_user = 0;
    error = 0;
    std::memset(command, 0, sizeof command);
    now = 0;
    std::memset(filespec, 0, sizeof filespec);
    std::memset(node_number_text, 0, sizeof node_number_text);
    std::memset(recbuff, 0, sizeof recbuff);
    trans = 0;
    numemp = 0;
}
