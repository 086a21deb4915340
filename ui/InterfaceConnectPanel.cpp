#include "ui/InterfaceConnectPanel.h"

InterfaceConnectPanel::InterfaceConnectPanel()
{
    setSize (500, 35);
}
