#pragma once
// A TMailClient that sends nothing and records every message; it fails on request.

#include "diagnostics/ErrorReport.h"

#include <QList>

namespace diagnostics::tests {

class RecordingMailClient final : public TMailClient {
public:
    QList<TMailMessage> composed;
    bool fail = false;

    void compose(const TMailMessage& message) override {
        composed << message;
        if (fail)
            throw TMailError("no mail client is set up");
    }
};

} // namespace diagnostics::tests
