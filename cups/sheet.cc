#include "sheet.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <cups/ppd.h>

namespace quendle::cups {

namespace {

// No paper is larger: ISO's 4A0, 2378 mm on its long side.
constexpr int LARGEST_SIDE = 237800;  // 1/100 mm, as PWG sizes are
constexpr double LARGEST_SIDE_POINTS = LARGEST_SIDE * 72.0 / 2540.0;

// The sizes CUPS knows by their PWG, legacy IPP or PPD names.
const pwg_media_t* media_named(std::string_view name) {
  std::string first(name.substr(0, name.find(',')));  // "A4,tray1" names A4
  const pwg_media_t* media = pwgMediaForPWG(first.c_str());
  if (media == nullptr) media = pwgMediaForLegacy(first.c_str());
  if (media == nullptr) media = pwgMediaForPPD(first.c_str());
  return media;
}

// The option that names the job's page size, as name=value; empty for none.
std::string page_option(int option_count, cups_option_t* options) {
  for (const char* name : {"PageSize", "media"}) {
    if (const char* value = cupsGetOption(name, option_count, options); value != nullptr) {
      return std::string(name) + "=" + value;
    }
  }
  return "";
}

std::string sheet_without_ppd(int option_count, cups_option_t* options, Sheet& sheet) {
  // media first, as CUPS takes it; the message names the option read.
  std::string option = "media";
  const char* name = cupsGetOption("media", option_count, options);
  if (name == nullptr && (name = cupsGetOption("PageSize", option_count, options)) != nullptr) {
    option = "PageSize";
  }
  if (name == nullptr) name = "na_letter_8.5x11in";
  const pwg_media_t* media = media_named(name);
  if (media == nullptr) return std::string("media=") + name + " is not a page size CUPS knows";
  if (media->width > LARGEST_SIDE || media->length > LARGEST_SIDE) {
    return option + "=" + name + " cannot be used: give a page of at most 2378 mm a side (4A0)";
  }
  constexpr double points_per_unit = 72.0 / 2540.0;  // PWG sizes are in 1/100 mm
  sheet.width = media->width * points_per_unit;
  sheet.length = media->length * points_per_unit;
  sheet.left = sheet.bottom = MARGIN_WITHOUT_PPD;
  sheet.right = sheet.width - MARGIN_WITHOUT_PPD;
  sheet.top = sheet.length - MARGIN_WITHOUT_PPD;
  return "";
}

// The PPD interface is deprecated in favour of asking the scheduler about
// the destination, but a filter must not call back into the scheduler, and
// CUPS 2.4 hands every filter the queue's PPD: its own filters read it the
// same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The largest custom size that the PPD allows along one side: its own
// limit, else what it says of the media, else the largest paper.
double largest_custom(ppd_file_t* ppd, int side, const char* attribute) {
  if (ppd->custom_max[side] > 0) return ppd->custom_max[side];
  const ppd_attr_t* given = ppdFindAttr(ppd, attribute, nullptr);
  const double value = given != nullptr && given->value != nullptr ? std::atof(given->value) : 0;
  return value > 0 ? value : LARGEST_SIDE_POINTS;
}

bool custom_size_fits(ppd_file_t* ppd, double width, double length) {
  return width >= ppd->custom_min[0] && length >= ppd->custom_min[1] &&
         width <= largest_custom(ppd, 0, "MaxMediaWidth") &&
         length <= largest_custom(ppd, 1, "MaxMediaHeight");
}

std::string sheet_of_ppd(const char* ppd_path, int option_count, cups_option_t* options,
                         Sheet& sheet) {
  ppd_file_t* ppd = ppdOpenFile(ppd_path);
  if (ppd == nullptr) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    return std::string("the PPD file ") + ppd_path + " cannot be read: " + ppdErrorString(status) +
           (line > 0 ? " on line " + std::to_string(line) : "");
  }
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, option_count, options);
  const ppd_size_t* size = ppdPageSize(ppd, nullptr);
  std::string problem;
  if (size == nullptr) {
    problem = std::string("the PPD file ") + ppd_path + " gives no page size";
  } else if (std::string_view(size->name).starts_with("Custom") &&
             !custom_size_fits(ppd, size->width, size->length)) {
    char range[128];
    std::snprintf(range, sizeof range, "at most %gx%g points",
                  largest_custom(ppd, 0, "MaxMediaWidth"),
                  largest_custom(ppd, 1, "MaxMediaHeight"));
    problem =
        page_option(option_count, options) + " cannot be used: give a custom size of " + range;
  } else {
    sheet = {size->width, size->length, size->left, size->bottom, size->right, size->top};
  }
  ppdClose(ppd);
  return problem;
}
#pragma GCC diagnostic pop

}  // namespace

std::string find_sheet(const char* ppd_path, int option_count, cups_option_t* options,
                       Sheet& sheet) {
  std::string problem = ppd_path != nullptr && *ppd_path != '\0'
                            ? sheet_of_ppd(ppd_path, option_count, options, sheet)
                            : sheet_without_ppd(option_count, options, sheet);
  // Written as a negated chain so that a NaN, which fails every comparison, is refused too.
  // Without a PPD, a sheet 30 points wide gets left 18 and right 12 and stops here.
  if (problem.empty() &&
      !(0 <= sheet.left && sheet.left < sheet.right && sheet.right <= sheet.width &&
        0 <= sheet.bottom && sheet.bottom < sheet.top && sheet.top <= sheet.length)) {
    problem = "the page size has no printable area";
  }
  return problem;
}

}  // namespace quendle::cups
