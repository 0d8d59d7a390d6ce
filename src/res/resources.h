#pragma once

#include <string_view>

#include "platform/dialog/resource_types.h"

// The program's resources by id; null (or an empty text) when there is none.
namespace vantrel::res {

const platform::DialogTemplate* FindDialog(int id);
const platform::MenuTemplate* FindMenu(int id);
const platform::IconResource* FindIcon(int id);
const platform::BitmapResource* FindBitmap(int id);
std::string_view LoadString(int id);

}  // namespace vantrel::res
