// The host's drop file and the start of every session.
#pragma once

void initdata();
void cbreakh();
