#pragma once
// The one C entry point that the messaging library exports.

namespace outlook {
class Session;
}

// Creates a session (not yet logged on) on the profile kept in `profileFolder`, or on
// the user's default profile when it is null. The caller owns the session.
// Returns null and fills `error` (UTF-8, up to errorSize bytes) on failure.
extern "C" {
typedef outlook::Session* (*CorreNewSessionFunction)(const char* profileFolder, char* error,
                                                     int errorSize);
}

#define CORRE_NEW_SESSION_SYMBOL "corre_new_session"
