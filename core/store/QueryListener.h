#pragma once

namespace tandrel::store {

// Told that the results of the queries it watches may have changed.
class QueryListener {
public:
    virtual ~QueryListener() = default;
    virtual void queryResultsChanged() = 0;
};

} // namespace tandrel::store
