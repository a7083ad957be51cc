#pragma once
// The window's session opener for tests on the fake messaging library.

#include "app/MainForm.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <memory>

namespace twsp {

// Opens a logged-on session of the fake library on `data`, as start-up opens the real one.
inline std::function<TOpenedSession(const TStartupPaths&)>
fakeSessionOpener(std::shared_ptr<fakeoutlook::Profile> data) {
    return [data = std::move(data)](const TStartupPaths&) {
        TOpenedSession opened;
        opened.session = fakeoutlook::createSession(data);
        opened.session->logon();
        opened.officeVersion = opened.session->outlookVersion();
        return opened;
    };
}

} // namespace twsp
