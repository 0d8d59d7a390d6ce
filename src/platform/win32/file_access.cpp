#include "platform/win32/file_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace vantrel::platform {

namespace {

// The rights that change what a file or directory holds, or who may: write and append (add a
// file and a subdirectory to a directory), delete it or what it holds, change its access list or
// its owner, and the generic rights that include them. Attributes and extended attributes are
// left out: they change neither the contents nor who may change them.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                     DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The SID that the process's token gives, of `kind` TokenUser or TokenOwner (the default owner of
// what the user creates: the Administrators group for an elevated administrator); none when the
// token cannot be read.
std::unique_ptr<char[]> ProcessTokenSid(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    auto buffer = std::make_unique<char[]>(size);
    const bool got = size > 0 && ::GetTokenInformation(token, kind, buffer.get(), size, &size);
    ::CloseHandle(token);
    if (!got) return nullptr;
    return buffer;
}

// What a file system without security gives (FAT and exFAT): no owner, no access list.
constexpr const char* kNoOwner = "no owner: a file system without access control (FAT, exFAT)";

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != 0; }

std::string SidText(PSID sid) {
    char* text = nullptr;
    std::string shown = ::ConvertSidToStringSidA(sid, &text) ? text : "an unreadable SID";
    ::LocalFree(text);
    return shown;
}

}  // namespace

std::string DescriptorPrivacyProblem(PSECURITY_DESCRIPTOR descriptor, bool userOwned) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) {
        return kNoOwner;
    }
    const auto userToken = ProcessTokenSid(TokenUser);
    const auto ownerToken = ProcessTokenSid(TokenOwner);
    const PSID user =
        userToken ? reinterpret_cast<TOKEN_USER*>(userToken.get())->User.Sid : nullptr;
    const PSID creator =
        ownerToken ? reinterpret_cast<TOKEN_OWNER*>(ownerToken.get())->Owner : nullptr;
    const auto isUser = [user](PSID sid) { return user != nullptr && ::EqualSid(sid, user); };
    const auto isSystemAccount = [](PSID sid) {
        return IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
    };
    const bool usersOwn = isUser(owner) || (creator != nullptr && ::EqualSid(owner, creator));
    if (!usersOwn && (userOwned || !isSystemAccount(owner))) return "owned by " + SidText(owner);

    BOOL present = FALSE;
    PACL list = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) {
        return std::system_category().message(static_cast<int>(::GetLastError()));
    }
    // No access list at all lets everyone do everything.
    if (!present || list == nullptr) return "writable by others (no access list)";
    std::vector<std::string> others;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(list, index, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Entries for what is created below it only are no right to this object itself.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
            header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            continue;
        }
        // An allowed entry, plain or conditional: both begin as ACCESS_ALLOWED_ACE does.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWriteRights) == 0) continue;
        const PSID sid = &allowed->SidStart;
        if (::EqualSid(sid, owner) || isUser(sid) || isSystemAccount(sid) ||
            IsWellKnown(sid, WinCreatorOwnerRightsSid)) {
            continue;
        }
        std::string shown = SidText(sid);
        if (std::find(others.begin(), others.end(), shown) == others.end()) {
            others.push_back(std::move(shown));
        }
    }
    if (others.empty()) return {};
    std::string problem = "writable by others (";
    for (const auto& sid : others) {
        if (&sid != &others.front()) problem += ", ";
        problem += sid;
    }
    return problem + ")";
}

std::string PrivacyProblem(HANDLE object, bool userOwned) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(object, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return std::system_category().message(static_cast<int>(error));
    if (descriptor == nullptr) return kNoOwner;
    std::string problem = DescriptorPrivacyProblem(descriptor, userOwned);
    ::LocalFree(descriptor);
    return problem;
}

}  // namespace vantrel::platform
