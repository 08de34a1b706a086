// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/events/Callback.h"

#include <functional>
#include <vector>

namespace
{
    struct Target
    {
        std::vector<int> results;
    };

    // Matches the function-plus-pointer form of create; appending keeps the order of the calls
    // visible.
    void record (int result, Target* target)
    {
        target->results.push_back (result);
    }
}

TEST (QVCallback, FunctionCallerPassesEveryResult)
{
    std::vector<int> seen;
    auto callback = QVCallbackFunction::create ([&] (int r) { seen.push_back (r); });
    // The cast pins which overload of create was chosen: a lone callable must become a
    // FunctionCaller.
    ASSERT_NE (dynamic_cast<QVCallbackFunction::FunctionCaller*> (callback.get()), nullptr);

    for (int r : { 0, 2, 3, -1 })
        callback->modalStateFinished (r);

    EXPECT_EQ (seen, (std::vector<int> { 0, 2, 3, -1 }));
}

TEST (QVCallback, FunctionCaller1PassesResultAndItsPointer)
{
    Target a, b;
    auto toA = QVCallbackFunction::create (&record, &a);
    auto toB = QVCallbackFunction::create (&record, &b);
    // Target is deduced from the function and pointer given, hence the template argument in the
    // expected type.
    ASSERT_NE (dynamic_cast<QVCallbackFunction::FunctionCaller1<Target>*> (toA.get()), nullptr);

    toA->modalStateFinished (0);
    toB->modalStateFinished (2);
    toA->modalStateFinished (3);

    EXPECT_EQ (a.results, (std::vector<int> { 0, 3 }));
    EXPECT_EQ (b.results, (std::vector<int> { 2 }));
}

TEST (QVCallback, EmptyFunctionObjectIsABadCall)
{
    auto callback = QVCallbackFunction::create (std::function<void (int)>());
    // Creating the callback from an empty std::function is accepted; the throw comes only when it
    // is called.
    EXPECT_THROW (callback->modalStateFinished (0), std::bad_function_call);
}

TEST (QVCallback, OwnerDestroysTheCallableWithTheCallback)
{
    auto token = std::make_shared<int> (1);
    std::weak_ptr<int> watch = token;

    {
        auto callback = QVCallbackFunction::create ([token] (int) {});
        // From here the copy captured by the lambda is the last owner, so the weak pointer follows
        // the callable's lifetime.
        token.reset();
        EXPECT_FALSE (watch.expired());
    }

    EXPECT_TRUE (watch.expired());
}
