#pragma once
// The process-wide list of the shared types that the back end declares for the front end: one
// entry per type with its name and the function that writes its declaration text. The list is
// filled once during static initialisation, in one fixed order (registered_declarations.cpp),
// and nothing in the running application reads it; the export tool and the tests walk it.
#include <string>
#include <string_view>

namespace zelvoft::declared {

struct DeclarationEntry {
    std::string_view name;
    std::string (*export_text)();
};

struct DeclarationNode {
    const DeclarationEntry* entry = nullptr;
    DeclarationNode* next = nullptr;
};

// Links the node in front of the list with a compare-and-swap loop, so registrations from any
// thread never lose an entry; the list therefore holds the entries in reverse registration
// order. Nodes are never removed.
void register_declaration(DeclarationNode& node);

// The first node of the list, as it stands.
const DeclarationNode* declaration_list_head();

// The complete list: the head after every declared type has registered. Calling it is what
// brings the registrations into a program linked against the static library.
const DeclarationNode* registered_declarations();

}  // namespace zelvoft::declared
