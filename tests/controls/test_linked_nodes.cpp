// The linked nodes: chains, counts, moves, row IDs, freeing from the middle and clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/base/qurLists.h"
#include "platform/Exceptions.h"

using namespace vantrel;

namespace {

// The children of `owner` from First to Last by their tags, checked against the chain read
// backwards from Last.
class TTaggedNode : public TqurLinkNode {
 public:
  TTaggedNode(TqurLinkNodes* nodes, char tag) : TqurLinkNode(nodes), Tag(tag) {}
  char Tag;
};

std::string ChainOf(const TqurNode& owner) {
  std::string forward;
  for (TqurNode* n = owner.First(); n; n = n->Next()) forward += static_cast<TTaggedNode*>(n)->Tag;
  std::string backward;
  for (TqurNode* n = owner.Last(); n; n = n->Prior())
    backward.insert(backward.begin(), static_cast<TTaggedNode*>(n)->Tag);
  EXPECT_EQ(forward, backward) << "the chain read backwards differs";
  return forward;
}

struct TNodeList {
  Owned<TqurLinkNodes> list = New<TqurLinkNodes>();
  TTaggedNode* Add(char tag) {
    return New<TTaggedNode>(list.get(), tag).release();  // held by the list
  }
};

TEST(LinkedNodes, FreeingTheMiddleChildJoinsItsNeighbours) {
  TNodeList l;
  TTaggedNode* a = l.Add('a');
  TTaggedNode* b = l.Add('b');
  TTaggedNode* c = l.Add('c');
  EXPECT_EQ(l.list->Count(), 3);
  EXPECT_EQ(c->Index(), 2);
  FreeObject(b);
  EXPECT_EQ(ChainOf(*l.list), "ac");
  EXPECT_EQ(a->Next(), c);
  EXPECT_EQ(c->Prior(), a);
  EXPECT_EQ(l.list->Count(), 2);
  FreeObject(a);
  FreeObject(c);
  EXPECT_EQ(l.list->First(), nullptr);
  EXPECT_EQ(l.list->Last(), nullptr);
  EXPECT_EQ(l.list->Count(), 0);
}

TEST(LinkedNodes, MovesWithinTheOwnerOnly) {
  TNodeList l;
  TTaggedNode* a = l.Add('a');
  TTaggedNode* b = l.Add('b');
  TTaggedNode* c = l.Add('c');
  EXPECT_FALSE(a->MoveUp());
  EXPECT_FALSE(c->MoveDown());
  EXPECT_EQ(ChainOf(*l.list), "abc");
  EXPECT_TRUE(c->MoveUp());
  EXPECT_EQ(ChainOf(*l.list), "acb");
  EXPECT_TRUE(a->MoveDown());
  EXPECT_EQ(ChainOf(*l.list), "cab");
  b->MoveFirst();
  EXPECT_EQ(ChainOf(*l.list), "bca");
  b->MoveLast();
  EXPECT_EQ(ChainOf(*l.list), "cab");
  c->MoveAfter(b);
  EXPECT_EQ(ChainOf(*l.list), "abc");
  c->MoveBefore(a);
  EXPECT_EQ(ChainOf(*l.list), "cab");
  a->MoveAfter(a);
  EXPECT_EQ(ChainOf(*l.list), "cab");
  // a node of another owner: nothing moves in either list
  TNodeList other;
  TTaggedNode* x = other.Add('x');
  a->MoveAfter(x);
  x->MoveBefore(c);
  EXPECT_EQ(ChainOf(*l.list), "cab");
  EXPECT_EQ(ChainOf(*other.list), "x");
  EXPECT_EQ(l.list->Count(), 3);
}

TEST(LinkedNodes, IndexesAndOwnerChanges) {
  TNodeList l;
  TTaggedNode* a = l.Add('a');
  l.Add('b');
  EXPECT_EQ(l.list->GetByIndex(1), a->Next());
  EXPECT_EQ(l.list->GetByIndex(2), nullptr);
  EXPECT_EQ(l.list->GetByIndex(-1), nullptr);
  EXPECT_EQ(l.list->IndexOf(a->Next()), 1);
  auto free = New<TTaggedNode>(nullptr, 'f');
  EXPECT_EQ(free->Index(), -1);
  EXPECT_EQ(l.list->IndexOf(free.get()), -1);
  // moving to another owner: out of one count, into the other
  TNodeList other;
  a->SetNodes(other.list.get());
  EXPECT_EQ(ChainOf(*l.list), "b");
  EXPECT_EQ(ChainOf(*other.list), "a");
  EXPECT_EQ(l.list->Count(), 1);
  EXPECT_EQ(other.list->Count(), 1);
  EXPECT_EQ(a->Nodes(), other.list.get());
  // no node goes under itself or its own child
  auto child = New<TqurLinkNodes>(l.list.get());
  TqurLinkNodes* held = child.release();  // held by l.list
  EXPECT_THROW(l.list->SetNodes(held), EInvalidOperation);
  EXPECT_THROW(held->SetNodes(held), EInvalidOperation);
  EXPECT_EQ(l.list->Nodes(), nullptr);
  EXPECT_EQ(l.list->Count(), 1);  // "b" and an empty list, which counts its own children
}

// A plain node frees none of its children, and lets them go when it is freed.
TEST(LinkedNodes, PlainOwnerLetsItsChildrenGo) {
  auto owner = New<TqurNode>();
  auto child = New<TqurNode>(owner.get());
  EXPECT_EQ(owner->First(), child.get());
  owner.reset();
  EXPECT_EQ(child->Nodes(), nullptr);
  EXPECT_EQ(child->Next(), nullptr);
  child.reset();  // no link back into the freed owner
}

TEST(LinkedNodes, RowIdsAndCounts) {
  auto rows = New<TqurRowNodes>();
  TqurRowNode* r0 = rows->Add();
  TqurRowNode* r1 = rows->Add();
  TqurRowNode* r2 = rows->Add();
  EXPECT_EQ(r0->ID(), 0);
  EXPECT_EQ(r1->ID(), 1);
  EXPECT_EQ(r2->ID(), 2);
  r1->Add();
  r1->Add();
  EXPECT_EQ(r1->Count(), 2);
  EXPECT_EQ(rows->Count(), 3);
  FreeObject(r1);
  EXPECT_EQ(rows->Count(), 2);
  EXPECT_EQ(r2->ID(), 2);
  EXPECT_EQ(rows->First(), r0);
  EXPECT_EQ(r0->Next(), r2);
  EXPECT_EQ(rows->Last()->Prior(), r0);
  // a row with cells moved to another list counts one in each
  r2->Add();
  auto others = New<TqurRowNodes>();
  r2->SetNodes(others.get());
  EXPECT_EQ(rows->Count(), 1);
  EXPECT_EQ(others->Count(), 1);
  EXPECT_EQ(r2->ID(), 0);
  EXPECT_EQ(r2->Nodes(), others.get());
}

// Clearing frees every row and every cell (ASan sees a leak or a second free).
TEST(LinkedNodes, ClearFreesRowsAndCells) {
  auto rows = New<TqurRowNodes>();
  for (int i = 0; i < 50; ++i) {
    TqurRowNode* row = rows->Add();
    for (int j = 0; j < 4; ++j) row->Add();
  }
  EXPECT_EQ(rows->Count(), 50);
  rows->Clear();
  EXPECT_EQ(rows->Count(), 0);
  EXPECT_EQ(rows->First(), nullptr);
  EXPECT_EQ(rows->Last(), nullptr);
  TqurRowNode* again = rows->Add();
  EXPECT_EQ(again->ID(), 0);
  EXPECT_EQ(rows->Count(), 1);
}

}  // namespace
