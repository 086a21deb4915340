/*
 * Publishing swaps an atomic pointer and retires the old table; taking marks a pointer and rereads
 * until both agree.
 */
#include "engine/BusExchange.h"

BusExchange::BusExchange()
{
    // Gives take a table to return before the first real publish.
    publish (BusTable::from ({}, 0));
}

BusExchange::~BusExchange() = default;

void BusExchange::publish (std::unique_ptr<BusTable> table)
{
    current.store (table.get(), std::memory_order_seq_cst);

    if (owned != nullptr)
        retired.push_back (std::move (owned));

    owned = std::move (table);
    collect();
}

void BusExchange::collect()
{
    // Sequentially consistent order matters: either this load sees the reader's mark, or the
    // reader's second load sees the new table and retries.
    const auto* held = inUse.load (std::memory_order_seq_cst);
    retired.erase (std::remove_if (retired.begin(), retired.end(), [held] (const auto& t) { return t.get() != held; }),
                   retired.end());
}

// The mark is made before the table is read again: a table replaced meanwhile is taken anew.
const BusTable& BusExchange::take() noexcept
{
    auto* table = current.load (std::memory_order_seq_cst);

    for (;;)
    {
        inUse.store (table, std::memory_order_seq_cst);
        auto* again = current.load (std::memory_order_seq_cst);

        if (again == table)
            return *table;

        table = again;
    }
}
