/** Contenu Base64 d'une adresse « data: » (la forme que prend une police incorporée au paquet). */
export function contenuBase64(url: string): string {
  const virgule = url.indexOf(',');
  if (!url.startsWith('data:') || virgule < 0 || !url.slice(0, virgule).endsWith(';base64')) {
    throw new Error('Police incorporée illisible.');
  }
  return url.slice(virgule + 1);
}
