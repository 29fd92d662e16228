#pragma once
// The anti-virus checkers as the preferences' Anti-Virus page sees them.

class TPrefAVHost;

// The host of the page over the configured checkers and the settings; OK
// on the page replaces the list and writes the settings file.
TPrefAVHost &AVPrefHost();
