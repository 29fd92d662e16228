#pragma once
// The process-wide set-up and tear-down steps of the IMAP client
// ("InitializeImap" and "FinalizeImap"), registered with the start-up manager.

// Names the exception classes whose connection ends are ordinary events to
// the exception reporter, so that they never go into a crash report.
void InitializeImap();
void FinalizeImap();
