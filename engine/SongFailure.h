#pragma once

// Why a song could not be loaded or prepared.
enum class SongFailure
{
    none,
    unreadable, // missing, or no format reads it
    empty,      // read, but it holds no frames
    busy        // no room for another song at the moment: the file was not even looked at
};
