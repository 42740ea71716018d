#pragma once

// The start-up login: up to four login dialogs (the first and three repeats after a refusal).
// Start-up goes on whatever the outcome.
void StartupLogin();
