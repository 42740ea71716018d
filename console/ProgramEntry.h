#pragma once

// Program entry: one copy per desktop, the forms that live for the run, the message loop.
int RunProgram(int argc, char** argv);
