#include "ui/VolumeBar.h"

VolumeBar::VolumeBar()
{
    setSize (100, 780);
}
