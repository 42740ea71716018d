#pragma once

#include "holders/CardReader.h"

// Attaches the desktop card reader to the card-holder register: its scan behind btnMT650_1 /
// btnMT650_2, stopped when the register leaves edit mode or closes. Called once when the program's
// forms are registered.
void InstallCardToolHooks();

// The port list the register's reader searches (tests put their pseudo-terminals here, so that
// no real serial device is ever probed by a test).
void SetCardReaderPortLister(CardReader::PortLister lister);
// The reply wait of the register's reader (tests shorten it).
void SetCardReaderReplyWait(int ms);
