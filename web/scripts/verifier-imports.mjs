// Graphe des imports de web/src (madge) : aucun cercle, et les flèches dans un seul sens :
// interface/ → règles de documents/, comptes/, echanges/, partage/, formation/ → donnees/ → hote/.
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
const n = Object.keys(resultat.obj()).length;
if (fautes.length > 0) {
  console.error(fautes.join('\n'));
  console.error(`${fautes.length} faute(s) dans le graphe des imports (${n} fichiers).`);
  process.exit(1);
}
console.log(`Graphe des imports : ${n} fichiers, aucun cercle, aucune flèche montante.`);
