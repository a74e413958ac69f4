#pragma once
// The process-wide list of the shared types that the back end declares for the front end: one
// entry per type with its name and the function that writes its declaration text. The list is
// filled once during static initialisation, in one fixed order (registered_declarations.cpp),
// and nothing in the running application reads it; the export tool and the tests walk it.
#include <atomic>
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

// A singly linked list that only grows. push links a node in front with a compare-and-swap
// loop, so pushes from any thread never lose an entry; the list therefore holds the nodes in
// the reverse order of their pushes. Nodes are never removed.
class DeclarationList {
public:
    constexpr DeclarationList() = default;
    DeclarationList(const DeclarationList&) = delete;
    DeclarationList& operator=(const DeclarationList&) = delete;

    void push(DeclarationNode& node);
    const DeclarationNode* head() const { return head_.load(std::memory_order_acquire); }

private:
    std::atomic<DeclarationNode*> head_{nullptr};
};

// Adds the node to the process-wide list.
void register_declaration(DeclarationNode& node);

// The first node of the list, as it stands.
const DeclarationNode* declaration_list_head();

// The complete list: the head after every declared type has registered. Calling it is what
// brings the registrations into a program linked against the static library.
const DeclarationNode* registered_declarations();

}  // namespace zelvoft::declared
