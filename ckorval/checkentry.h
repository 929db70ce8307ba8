// The check entry dialogue.
#pragma once
void get_check_info();
