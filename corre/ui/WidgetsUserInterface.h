#pragma once
// The library's windows, installed into sessions made by the loadable module.

#include "corre/Session.h"

namespace corre {

class WidgetsUserInterface : public UserInterface {
public:
    void displayItem(outlook::Item& item) override;
    std::unique_ptr<outlook::Folder> pickFolder(outlook::Session& session) override;
};

} // namespace corre
