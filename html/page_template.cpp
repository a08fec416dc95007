#include "html/page_template.h"

#include <string>

#include "ground/base64.h"
#include "html/embedded_resources.h"

namespace player {

namespace {

const result<htmlTemplate>& preparedPage() {
  static const result<htmlTemplate> prepared = [] {
    const std::string logo = "data:image/svg+xml;base64," + encodeBase64(embeddedLogoSvg());
    return htmlTemplate::parse("player", embeddedPageHtml(), {embeddedStyleSheet(), logo});
  }();
  return prepared;
}

}  // namespace

outcome preparePageTemplate() {
  // Looked at, not passed on with TRY, which would move the kept page out.
  const auto& prepared = preparedPage();
  if (!prepared) return std::unexpected(prepared.error());
  return {};
}

const htmlTemplate& pageTemplate() { return preparedPage().value(); }

}  // namespace player
