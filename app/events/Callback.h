// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <utility>

//==============================================================================
/** The completion callback of a dialog shown in the overlay slot. The dialog
    owns it and calls it once, with its result code, when it ends. */
class QVCallback
{
public:
    virtual ~QVCallback() = default;
    virtual void modalStateFinished (int result) = 0;
};

//==============================================================================
/** The two kinds of completion callback and their factories. */
struct QVCallbackFunction
{
    /** Calls a function object with the result. */
    class FunctionCaller : public QVCallback
    {
    public:
        explicit FunctionCaller (std::function<void (int)> f) : function (std::move (f)) {}

        // An empty function object throws std::bad_function_call here.
        void modalStateFinished (int result) override { function (result); }

    private:
        std::function<void (int)> function;
    };

    /** Calls a plain function with the result and a fixed pointer. */
    template <typename T>
    class FunctionCaller1 : public QVCallback
    {
    public:
        using Function = void (*) (int, T*);

        FunctionCaller1 (Function f, T* p) : function (f), parameter (p) {}

        void modalStateFinished (int result) override { function (result, parameter); }

    private:
        Function function;
        T* parameter;
    };

    //==============================================================================
    static std::unique_ptr<QVCallback> create (std::function<void (int)> f)
    {
        return std::make_unique<FunctionCaller> (std::move (f));
    }

    template <typename T>
    static std::unique_ptr<QVCallback> create (void (*f) (int, T*), T* parameter)
    {
        return std::make_unique<FunctionCaller1<T>> (f, parameter);
    }
};
