// Graphe des imports de web/src (madge) : aucun cercle, et les flèches dans un seul sens :
// interface/ → règles de documents/, comptes/, echanges/, partage/, formation/ → donnees/ → hote/.
// Dans interface/, entre ses dossiers aussi : aucun cercle d'un dossier à l'autre. L'hôte des écrans
// (la coquille qui les monte : HOTE_ECRANS) compte à part du reste de la coquille (contexte, icônes,
// cadres, navigation), que les écrans lisent ; aucun écran n'importe l'hôte.
// Sortie : la liste des fautes, code 1 s'il y en a.
import madge from 'madge';

const PERMIS = {
  hote: ['hote'],
  donnees: ['donnees', 'hote'],
  comptes: ['comptes', 'donnees', 'hote'],
  documents: ['documents', 'donnees', 'hote'],
  echanges: ['echanges', 'donnees', 'hote'],
  partage: ['partage', 'donnees', 'hote'],
  formation: ['formation', 'donnees', 'hote'],
};

const resultat = await madge('src', {
  fileExtensions: ['ts', 'tsx'],
  tsConfig: 'tsconfig.json',
  detectiveOptions: { ts: { skipTypeImports: false }, tsx: { skipTypeImports: false } },
});

const fautes = [];
for (const cercle of resultat.circular()) fautes.push(`cercle : ${cercle.join(' → ')} → ${cercle[0]}`);
const dossier = (f) => (f.includes('/') ? f.split('/')[0] : '');
for (const [fichier, cibles] of Object.entries(resultat.obj())) {
  const permis = PERMIS[dossier(fichier)];
  if (!permis) continue;
  for (const cible of cibles) {
    if (!permis.includes(dossier(cible))) fautes.push(`flèche interdite : ${fichier} → ${cible}`);
  }
}
// ---------- Dossiers de l'interface ----------
const HOTE_ECRANS = /^interface\/coquille\/(Coquille\.tsx|MiseEnPage\.tsx|use-?[sS]ession\.ts)$/;
const noeud = (f) => {
  if (!f.startsWith('interface/')) return null;
  if (HOTE_ECRANS.test(f)) return 'coquille (hôte des écrans)';
  const p = f.split('/');
  return p.length > 2 ? p[1] : 'interface (racine)';
};
const graphe = new Map();
for (const [fichier, cibles] of Object.entries(resultat.obj())) {
  const a = noeud(fichier);
  if (!a) continue;
  for (const cible of cibles) {
    const b = noeud(cible);
    if (!b || a === b) continue;
    if (b === 'coquille (hôte des écrans)' && !HOTE_ECRANS.test(fichier)) fautes.push(`flèche vers l'hôte des écrans : ${fichier} → ${cible}`);
    if (!graphe.has(a)) graphe.set(a, new Map());
    if (!graphe.get(a).has(b)) graphe.get(a).set(b, `${fichier} → ${cible}`);
  }
}
// Composantes fortement connexes (Tarjan) : un cercle entre dossiers en est une de plus d'un dossier.
{
  let rang = 0;
  const ordre = new Map();
  const bas = new Map();
  const pile = [];
  const empile = new Set();
  const visite = (v) => {
    ordre.set(v, rang);
    bas.set(v, rang++);
    pile.push(v);
    empile.add(v);
    for (const w of graphe.get(v)?.keys() ?? []) {
      if (!ordre.has(w)) {
        visite(w);
        bas.set(v, Math.min(bas.get(v), bas.get(w)));
      } else if (empile.has(w)) bas.set(v, Math.min(bas.get(v), ordre.get(w)));
    }
    if (bas.get(v) !== ordre.get(v)) return;
    const composante = [];
    let w;
    do {
      w = pile.pop();
      empile.delete(w);
      composante.push(w);
    } while (w !== v);
    if (composante.length < 2) return;
    const aretes = composante.flatMap((x) => [...(graphe.get(x) ?? [])].filter(([y]) => composante.includes(y)).map(([, e]) => e));
    fautes.push(`cercle entre dossiers de l'interface : ${composante.join(', ')} (${aretes.join(' ; ')})`);
  };
  for (const v of graphe.keys()) if (!ordre.has(v)) visite(v);
}

const n = Object.keys(resultat.obj()).length;
if (fautes.length > 0) {
  console.error(fautes.join('\n'));
  console.error(`${fautes.length} faute(s) dans le graphe des imports (${n} fichiers).`);
  process.exit(1);
}
console.log(`Graphe des imports : ${n} fichiers, aucun cercle, aucune flèche montante ; ${graphe.size} dossiers de l'interface sans cercle entre eux.`);
