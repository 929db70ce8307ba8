// Purchase information, the caller's receipt and the transmission report.
#pragma once
#include <cstdint>
#include <string>

#include "ckorval/post.h"

// Posts the current transaction as purchase information to the maintenance
// user and as a receipt to the caller, into the base named by message_base.
// 0 when both were posted; 1 when one was not (the receipt is not tried
// after a failed purchase information).
// Uses the messages prepare_order_messages made, or makes them first.
int16_t forward_to_sub();

// Makes the current transaction's two messages (its number and `now` set)
// and keeps them in OWED.DAT, pending on record `check` of DAILY.DBF with
// the key given (none when check is 0), for forward_to_sub to post.
void prepare_order_messages(uint16_t check, uint16_t check_key);

// Takes the prepared messages out of OWED.DAT: their check was not stored.
void cancel_order_messages();

// Mails the maintenance user the report of the transmission run whose
// result is given: 0 sent, else the program's exit status (-1 when it did
// not run or did not exit by itself, or the day was not sent). 0 posted,
// 1 not.
int16_t forward_to_sysop(int16_t result);

// The name shown for an account type character: "Checking", "Business
// Checking", "Personal Savings", "EFT - Production Account"; "" for any
// other character.
const char* account_type_name(char type);

// The purchase-information text (receipt false) or the receipt text of the
// current entry. The driver's licence, social security and account numbers
// show only their last four characters; the rest is "*".
void build_order_text(msg_text& text, bool receipt);

// The success (error 0) or trouble report text.
void build_report_text(msg_text& text, int16_t result);

// True when the configured base is the e-mail base (is_it_mail "Y").
bool base_is_mail();
