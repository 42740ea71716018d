#pragma once

class SingleInstance;

// Program entry: one copy per desktop and per program folder, the forms that live for the run,
// the message loop.
int RunProgram(int argc, char** argv);

// Takes the instance's locks; when another copy has them, tells the operator ("Program Run!")
// and returns false: the caller ends before it creates any form.
bool ClaimSingleRun(SingleInstance& instance);
