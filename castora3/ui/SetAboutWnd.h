// SetAboutWnd: the settings window's last page, "关于": the product's texts
// from its product file, the program's version, a link to the product's web
// address and, when the product ships one, a picture under "关注我们".
#pragma once

#include <string>

#include "ui/SettingsPage.h"

namespace castora3 {

class CImageStatic;

class SetAboutWnd : public SettingsPage {
public:
    static constexpr int kTemplateId = 159;

    SetAboutWnd(QWidget* parent, const SettingsContext& context);

    // The link's text as the page holds it: "<a>" + web address + "</a>".
    const std::string& linkText() const { return linkText_; }

private:
    void initDialog();
    void onWebLink();

    std::string linkText_;
    CImageStatic* picture_ = nullptr;
};

}  // namespace castora3
