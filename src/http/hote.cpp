/*
 * Decides from the text alone, with no name lookup, whether a Host value names this machine. Both
 * public checks cut the value with separer, then test the name part: the network one takes literal
 * addresses and the machine's names, the loopback one two fixed names with the exact port. The
 * pieces are views into the caller's text.
 */
#include "http/hote.hpp"

#include <string>

#include "http/texte.hpp"

namespace kaldra::http {

namespace {

bool chiffres(std::string_view t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos; }

// Takes one part per turn up to the next dot: "1.2.3" fails with three parts, "1.2.3.4." on its
// empty last part.
bool ipv4(std::string_view t) {
  int parties = 0;
  while (true) {
    const auto point = t.find('.');
    const auto partie = t.substr(0, point);
    // The digit and length tests come first because std::stoi throws on empty or huge text.
    if (!chiffres(partie) || partie.size() > 3 || std::stoi(std::string(partie)) > 255) return false;
    ++parties;
    if (point == std::string_view::npos) break;
    t.remove_prefix(point + 1);
  }
  return parties == 4;
}

bool ipv6(std::string_view t) {
  if (t.empty() || t.size() > 45) return false;
  const auto double_deux_points = t.find("::");
  if (double_deux_points != std::string_view::npos && t.find("::", double_deux_points + 1) != std::string_view::npos) {
    return false;
  }
  int groupes = 0;
  std::size_t debut = 0;
  while (debut <= t.size()) {
    auto fin = t.find(':', debut);
    if (fin == std::string_view::npos) fin = t.size();
    const auto groupe = t.substr(debut, fin - debut);
    if (groupe.empty()) {
      // Seuls les bords d'un "::" (ou le début/la fin qui le portent) sont vides.
      const bool permis = double_deux_points != std::string_view::npos && debut >= double_deux_points &&
                          debut <= double_deux_points + 2;
      if (!permis) return false;
    } else if (fin == t.size() && groupe.find('.') != std::string_view::npos) {
      if (!ipv4(groupe)) return false;
      groupes += 2;
    } else {
      if (groupe.size() > 4 || groupe.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return false;
      }
      ++groupes;
    }
    debut = fin + 1;
  }
  // A "::" stands for at least one missing group, so "::1" passes with 1; without it there must be
  // exactly eight.
  return double_deux_points != std::string_view::npos ? groupes < 8 : groupes == 8;
}

// Sépare "nom[:port]" ; faux quand le port n'est pas fait de chiffres.
bool separer(std::string_view host, std::string_view& nom, std::string_view& port) {
  port = {};
  if (host.starts_with("[")) {
    const auto fermant = host.find(']');
    if (fermant == std::string_view::npos) return false;
    nom = host.substr(0, fermant + 1);
    const auto reste = host.substr(fermant + 1);
    if (reste.empty()) return true;
    if (reste.front() != ':') return false;
    port = reste.substr(1);
    return chiffres(port) && port.size() <= 5;
  }
  const auto deux_points = host.rfind(':');
  nom = host.substr(0, deux_points);
  if (deux_points == std::string_view::npos) return true;
  port = host.substr(deux_points + 1);
  return chiffres(port) && port.size() <= 5;
}

} // namespace

bool hote_autorise_reseau(std::string_view host, std::string_view nom_machine) {
  std::string_view nom;
  std::string_view port;
  if (!separer(host, nom, port) || nom.empty()) return false;
  if (nom.starts_with("[")) return nom.ends_with("]") && ipv6(nom.substr(1, nom.size() - 2));
  if (ipv4(nom) || egal_ci(nom, "localhost")) return true;
  // Without this stop, an empty machine name would let a bare ".local" through the suffix test
  // below.
  if (nom_machine.empty()) return false;
  if (egal_ci(nom, nom_machine)) return true;
  // 6 is the length of ".local": for "poste", "poste.local" has 5 + 6 = 11 characters.
  return nom.size() == nom_machine.size() + 6 && egal_ci(nom.substr(0, nom_machine.size()), nom_machine) &&
         egal_ci(nom.substr(nom_machine.size()), ".local");
}

bool hote_autorise_boucle_locale(std::string_view host, std::uint16_t port) {
  std::string_view nom;
  std::string_view texte_port;
  // Compared as text, so a missing port is refused, and so is "08080" for 8080.
  if (!separer(host, nom, texte_port) || texte_port != std::to_string(port)) return false;
  return nom == "127.0.0.1" || egal_ci(nom, "localhost");
}

} // namespace kaldra::http
