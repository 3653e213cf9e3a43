// Carte « Modules masqués par rôle » des paramètres : pour chaque rôle de collaborateur, les modules
// qui ne lui sont pas offerts. Chaque case enregistre aussitôt (avec son entrée de journal) et,
// partage actif, part aux téléphones avec l'identité publiée.
import { useState } from 'preact/hooks';
import { libelle_role } from '../../donnees/roles';
import { masquer_module, ROLES_COLLABORATEURS, stocker_modules_masques, type RoleCollaborateur } from '../../comptes/modules-masques';
import { CATALOGUE } from '../../donnees/catalogue';
import { useCoquille } from '../coquille/contexte';

const MESSAGE_MODULES_MASQUES = 'Modules masqués par rôle enregistrés.';

export function ModulesParRole({ message }: { message(texte: string): void }) {
  const c = useCoquille();
  const [occupe, setOccupe] = useState(false);
  const basculer = async (role: RoleCollaborateur, moduleId: string, masque: boolean) => {
    setOccupe(true);
    const avant = c.modulesMasques;
    const voulu = masquer_module(avant, role, moduleId, masque);
    // La case suit le clic tout de suite ; un refus de la base la remet comme avant.
    c.definirModulesMasques(voulu);
    try {
      c.definirModulesMasques(await stocker_modules_masques(voulu, c.acteur));
      message(MESSAGE_MODULES_MASQUES);
      if (c.partage.actif) c.signalerDonneesModifiees();
    } catch (e) {
      c.definirModulesMasques(avant);
      message(e instanceof Error && e.message ? e.message : String(e));
    } finally {
      setOccupe(false);
    }
  };
  return (
    <section id="param-modules" class="kaldra-card kaldra-param-carte" data-testid="bloc-modules-par-role">
      <h2>Modules masqués par rôle</h2>
      <p class="kaldra-param-legende">
        Cochez les modules qu'un rôle ne doit pas voir : ils disparaissent de ses menus, de sa barre du bas et de son tableau de bord,
        sur cet appareil comme sur les téléphones de l'équipe. Le Propriétaire voit toujours tout.
      </p>
      <div class="kaldra-table-wrap">
        <table class="kaldra-table kaldra-param-modules colonne-fin-libre">
          <thead>
            <tr>
              <th>Module</th>
              {ROLES_COLLABORATEURS.map((r) => (
                <th key={r}>{'Masqué pour ' + libelle_role(r)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {CATALOGUE.map((m) => (
              <tr key={m.id}>
                <td>{m.nom}</td>
                {ROLES_COLLABORATEURS.map((r) => (
                  <td key={r} class="centre">
                    <input
                      type="checkbox"
                      aria-label={`Masquer « ${m.nom} » pour le rôle ${libelle_role(r)}`}
                      data-testid={`masquer-${r}-${m.id}`}
                      disabled={occupe}
                      checked={c.modulesMasques[r].includes(m.id)}
                      onChange={(e) => void basculer(r, m.id, e.currentTarget.checked)}
                    />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
