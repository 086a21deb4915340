#pragma once

// The transport's eight states, stored as plain integers 0..7. Only the transport's state
// machine (Transport) moves between them, on the message thread.
enum TransportState
{
    Stopped = 0,
    Starting = 1,
    Playing = 2,
    Pausing = 3,
    Paused = 4,
    Stopping = 5,
    Switching = 6,
    Cueing = 7
};
