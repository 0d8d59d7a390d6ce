#pragma once

#include <string_view>

#include "dialog/resource_types.h"

// The program's resources by id; null (or an empty text) when there is none.
namespace vantrel::res {

const dialog::DialogTemplate* FindDialog(int id);
const dialog::MenuTemplate* FindMenu(int id);
const dialog::IconResource* FindIcon(int id);
const dialog::BitmapResource* FindBitmap(int id);
std::string_view LoadString(int id);

}  // namespace vantrel::res
