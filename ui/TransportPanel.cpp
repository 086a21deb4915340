#include "ui/TransportPanel.h"

TransportPanel::TransportPanel()
{
    setSize (400, 72);
}
