// Compteurs d'échecs et seaux à jetons du serveur local.
#include "wifi/debits.hpp"

#include <algorithm>
#include <iterator>

namespace kaldra::wifi {

// Two in-memory throttles keyed by text, with the time in milliseconds supplied by the caller.
// Limiteur counts failures: attente_ms only reads the remaining block, so the caller must report
// each outcome through echec or succes. Seaux spends a token in prendre and refills lazily from
// the elapsed time, without a timer. Neither takes a lock, so sharing one between threads needs
// outside synchronisation.
std::int64_t Limiteur::attente_ms(const std::string& cle, std::int64_t maintenant) const {
  const auto it = comptes_.find(cle);
  if (it == comptes_.end() || it->second.bloque_jusqua_ms <= maintenant) return 0;
  return it->second.bloque_jusqua_ms - maintenant;
}

void Limiteur::echec(const std::string& cle, std::int64_t maintenant) {
  if (comptes_.size() >= http::COMPTEURS_ECHECS_MAX) {
    // Borne la mémoire : les entrées anciennes partent d'abord ; si cela ne suffit
    // pas, toutes celles qui ne bloquent rien en ce moment. Les blocages restent.
    for (auto it = comptes_.begin(); it != comptes_.end();) {
      const bool oublie =
          it->second.bloque_jusqua_ms <= maintenant && maintenant - it->second.dernier_ms > http::BLOCAGE_MAX_MS;
      it = oublie ? comptes_.erase(it) : std::next(it);
    }
    if (comptes_.size() >= http::COMPTEURS_ECHECS_MAX) {
      for (auto it = comptes_.begin(); it != comptes_.end();) {
        it = it->second.bloque_jusqua_ms <= maintenant ? comptes_.erase(it) : std::next(it);
      }
    }
  }
  // Active blocks survive the sweep, so the map can still grow past its cap here.
  auto& compte = comptes_[cle];
  compte.echecs += 1;
  compte.dernier_ms = maintenant;
  if (compte.echecs >= http::ECHECS_AVANT_BLOCAGE) {
    // The count outlives an expired block. With the header's figures, failure 5 gives 30 s,
    // failure 6 gives 60 s and failure 10 gives 15 minutes.
    const int doublements = compte.echecs - http::ECHECS_AVANT_BLOCAGE;
    // Au-delà de 5 doublements, le plafond est atteint (et le décalage resterait borné).
    const std::int64_t duree =
        doublements >= 5 ? http::BLOCAGE_MAX_MS
                         : std::min<std::int64_t>(http::BLOCAGE_INITIAL_MS << doublements, http::BLOCAGE_MAX_MS);
    compte.bloque_jusqua_ms = maintenant + duree;
  }
}

// Drops the count and any block still running.
void Limiteur::succes(const std::string& cle) { comptes_.erase(cle); }

double Seaux::jetons_a(const Seau& seau, std::int64_t maintenant) const {
  // A clock that steps back counts as no time elapsed, so no tokens are lost.
  const auto ecoule = static_cast<double>(std::max<std::int64_t>(0, maintenant - seau.dernier_ms));
  return std::min(rafale_, seau.jetons + ecoule * par_ms_);
}

std::int64_t Seaux::attente_ms(const std::string& cle, std::int64_t maintenant) const {
  const auto it = seaux_.find(cle);
  const double jetons = it == seaux_.end() ? rafale_ : jetons_a(it->second, maintenant);
  if (jetons >= 1) return 0;
  // Adding 1 after truncation avoids announcing too short a wait: at 60 per minute with 0.25
  // token, 750 + 1 = 751 ms.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - jetons) / par_ms_) + 1);
}

std::int64_t Seaux::prendre(const std::string& cle, std::int64_t maintenant) {
  auto it = seaux_.find(cle);
  if (it == seaux_.end()) {
    if (seaux_.size() >= http::SEAUX_MAX) {
      // Forgetting a full bucket changes nothing, since an unknown key starts full.
      std::erase_if(seaux_, [&](const auto& e) { return jetons_a(e.second, maintenant) >= rafale_; });
      if (seaux_.size() >= http::SEAUX_MAX) seaux_.clear();
    }
    it = seaux_.emplace(cle, Seau{rafale_, maintenant}).first;
  }
  auto& seau = it->second;
  seau.jetons = jetons_a(seau, maintenant);
  // Never moves backwards, otherwise the same interval would be credited twice.
  seau.dernier_ms = std::max(seau.dernier_ms, maintenant);
  if (seau.jetons < 1) return std::max<std::int64_t>(1, static_cast<std::int64_t>((1 - seau.jetons) / par_ms_) + 1);
  seau.jetons -= 1;
  return 0;
}

} // namespace kaldra::wifi
