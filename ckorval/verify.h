// The verification item.
#pragma once
void get_secure_method();
