/*
 * Keeps a graph of labelled nodes and directed edges in two tables. Listing and creating are plain
 * reads and single inserts, while the rebuild derives nodes and edges from adopted catalogue
 * publications inside one transaction. The rebuild only adds what is absent, so running it again
 * leaves existing labels, nodes and edges as they are. Its steps build on each other: the root
 * first, then the item nodes, then the edges that join the two.
 */
#include "internal/repository/gov/gov.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// Nodes and edges come from two separate statements, so an edge committed between them may name a
// node that is not in the list.
void ListGovKG(Store& store, std::vector<GovKGNode>& nodes, std::vector<GovKGEdge>& edges) {
  nodes.clear();
  edges.clear();
  for (const pg::Row& row :
       store.pool.Query("SELECT id, label, kind, ref_type, ref_id FROM gov_kg_nodes ORDER BY id")) {
    nodes.push_back({.id = pg::Int(row[0]),
                     .label = pg::Text(row[1]),
                     .kind = pg::Text(row[2]),
                     .ref_type = pg::Text(row[3]),
                     .ref_id = pg::Int(row[4])});
  }
  for (const pg::Row& row :
       store.pool.Query("SELECT id, from_id, to_id, relation FROM gov_kg_edges ORDER BY id")) {
    edges.push_back({.id = pg::Int(row[0]),
                     .from_id = pg::Int(row[1]),
                     .to_id = pg::Int(row[2]),
                     .relation = pg::Text(row[3])});
  }
}

// The id in the argument is ignored and replaced by the one the database generates.
GovKGNode CreateGovKGNode(Store& store, GovKGNode n) {
  n.id = pg::Int(store.pool.QueryRow(
      "INSERT INTO gov_kg_nodes (label, kind, ref_type, ref_id) VALUES ($1, $2, $3, $4)"
      " RETURNING id",
      n.label, n.kind, n.ref_type, n.ref_id)[0]);
  return n;
}

GovKGEdge CreateGovKGEdge(Store& store, GovKGEdge e) {
  e.id = pg::Int(store.pool.QueryRow(
      "INSERT INTO gov_kg_edges (from_id, to_id, relation) VALUES ($1, $2, $3) RETURNING id",
      e.from_id, e.to_id, e.relation)[0]);
  return e;
}

void RebuildGovKGFromCatalog(Store& store) {
  store.pool.WithTx([](pg::Work& tx) {
    // Two rebuilds at once would each add the nodes the other has not committed yet.
    pg::Exec(tx, "SELECT pg_advisory_xact_lock(hashtext('gov_kg_rebuild'))");
    // Taking the lowest id makes each rebuild settle on the same root even if several rows have
    // this kind.
    pg::Result root =
        pg::Exec(tx, "SELECT id FROM gov_kg_nodes WHERE kind = 'catalog_root' ORDER BY id LIMIT 1");
    // A new root gets an empty ref_type and ref_id 0, so the item queries below, which look for
    // ref_type 'publication', do not match it.
    const int64_t root_id =
        root.empty()
            ? pg::Int(pg::Exec(tx,
                               "INSERT INTO gov_kg_nodes (label, kind, ref_type, ref_id)"
                               " VALUES ('实验目录', 'catalog_root', '', 0) RETURNING id")[0][0])
            : pg::Int(root[0][0]);
    // The missing item nodes, then the missing edges, of every adopted catalogue item.
    pg::Exec(tx,
             "INSERT INTO gov_kg_nodes (label, kind, ref_type, ref_id)"
             " SELECT p.title, 'experiment', 'publication', p.id FROM gov_publications p"
             " JOIN gov_catalog_refs c ON c.publication_id = p.id"
             " WHERE p.kind = 'catalog' AND c.adopted AND NOT EXISTS (SELECT 1 FROM gov_kg_nodes n"
             "   WHERE n.ref_type = 'publication' AND n.ref_id = p.id)"
             " ORDER BY p.id");
    // The lateral join picks one node per publication, the one with the lowest id. If nodes 5 and
    // 9 both refer to publication 3, only node 5 gets an edge from the root. This must run after
    // the node insert, because an item without a node yields no row here.
    pg::Exec(tx,
             "INSERT INTO gov_kg_edges (from_id, to_id, relation)"
             " SELECT $1, n.id, '收录' FROM gov_publications p"
             " JOIN gov_catalog_refs c ON c.publication_id = p.id"
             " JOIN LATERAL (SELECT id FROM gov_kg_nodes WHERE ref_type = 'publication'"
             "   AND ref_id = p.id ORDER BY id LIMIT 1) n ON TRUE"
             " WHERE p.kind = 'catalog' AND c.adopted AND NOT EXISTS (SELECT 1 FROM gov_kg_edges e"
             "   WHERE e.from_id = $1 AND e.to_id = n.id AND e.relation = '收录')"
             " ORDER BY p.id",
             root_id);
  });
}

}  // namespace orvella::repository
