#include "QuitGuard.h"

void QuitGuard::setHolding(bool holding)
{
    if (m_holding == holding)
        return;
    m_holding = holding;
    Q_EMIT holdingChanged();
}

bool QuitGuard::mayQuit()
{
    if (!m_holding || m_confirmed)
        return true;
    Q_EMIT asked();
    return false;
}
