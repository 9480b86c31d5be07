#pragma once
// Freeing large structures (a file index of a million records) on a worker, so that the UI
// thread does not wait while they are freed. One worker frees what it is handed in turn; the
// process waits for it when it ends.

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>

// Frees object (when this is its last holder) on the worker. Nothing trims the heap after it,
// which would hold every thread that allocates meanwhile, the window's included: a loaded
// index's records and texts lie in memory of their own (core/uRecordBlock), which goes back to
// the system as it is freed.
void ReleaseInBackground(std::shared_ptr<void> object);

// Takes the objects (passed as rvalues) and frees them together on the worker: a command's large
// lists and sets, whose freeing would otherwise hold the UI thread at the command's end.
template <typename... T>
void ReleaseAllInBackground(T &&...objects)
{
    static_assert((!std::is_lvalue_reference_v<T> && ...), "the objects are handed over: pass them with std::move");
    ReleaseInBackground(std::make_shared<std::tuple<std::remove_cvref_t<T>...>>(std::forward<T>(objects)...));
}
